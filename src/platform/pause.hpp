// The one platform call besides hidapi and wcstombs: a plain sleep. The
// shipped library sleeps for real; the test build swaps in a virtual clock.
#pragma once

#include <cstdint>

namespace vorlan::platform {

void PauseMilliseconds(uint32_t milliseconds);

}  // namespace vorlan::platform
