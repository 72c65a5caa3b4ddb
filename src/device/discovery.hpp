// Discovery: asks hidapi for the attached cards and records them in the
// slot table. Shared by FindDevice, FindZunDevice and the rediscovery of
// OpenZunDevice.
#pragma once

#include <cstdint>

namespace vorlan {

class CardList;

// Returns the number of cards recorded (0 to 16), or -1 when hidapi cannot
// be initialised. When `list` is given, each recorded card is appended to it.
int32_t DiscoverCards(CardList* list);

}  // namespace vorlan
