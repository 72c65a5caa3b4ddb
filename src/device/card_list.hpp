// The card list text of FindZunDevice, built in a work area of its own:
// for each card "manufacturer,product\r", no terminator. Pure text work, no
// device access.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "vorlan.h"

namespace vorlan {

class CardList {
  public:
    // The caller's buffer: the list never outgrows it.
    static constexpr std::size_t kCapacity = VORLAN_CARD_LIST_SIZE;
    // Each string is cut at this many bytes.
    static constexpr std::size_t kFieldLimit = 100;

    // Appends one entry. A null string, or one the current locale cannot
    // convert, gives an empty field. When the entry would not fit whole, its
    // fields are shortened (a character is never split) so that it keeps its
    // shape and the list never exceeds kCapacity.
    void Append(const wchar_t* manufacturer, const wchar_t* product);

    [[nodiscard]] std::span<const uint8_t> Bytes() const { return {bytes_.data(), length_}; }

  private:
    void AppendBytes(std::span<const char> text);

    std::array<uint8_t, kCapacity> bytes_{};
    std::size_t length_ = 0;
};

}  // namespace vorlan
