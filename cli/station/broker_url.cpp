// (being written)
#include "broker_url.hpp"
