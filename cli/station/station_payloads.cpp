// (being written)
#include "station_payloads.hpp"
