// (being written)
#include "channel_stats.hpp"
