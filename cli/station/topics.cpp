// (being written)
#include "topics.hpp"
