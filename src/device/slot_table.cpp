#include "device/slot_table.hpp"

namespace vorlan {

namespace {
constinit ProcessState g_processState{};
}

ProcessState& State() {
    return g_processState;
}

}  // namespace vorlan
