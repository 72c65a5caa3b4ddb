// (being written)
#include "credentials.hpp"
