// (being written)
#include "data_payload.hpp"
