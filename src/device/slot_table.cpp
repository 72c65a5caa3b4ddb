#include "device/slot_table.hpp"

namespace vorlan {

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
constinit ProcessState g_processState{};

}  // namespace vorlan
