// (being written)
#include "mqtt_link.hpp"
