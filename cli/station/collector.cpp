// (being written)
#include "collector.hpp"
