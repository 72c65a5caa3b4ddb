// Reads a fuzz input front to back as a script: bytes, small numbers, slot
// indexes, counts and wide strings. An exhausted input reads as zeros, so
// every input is a complete script and a seed can be written by hand byte
// after byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vorlan::fuzz {

class FuzzInput {
  public:
    explicit FuzzInput(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    [[nodiscard]] bool Empty() const { return next_ >= bytes_.size(); }

    uint8_t Byte() { return Empty() ? 0 : bytes_[next_++]; }

    uint16_t Word() {
        const uint16_t high = Byte();
        return static_cast<uint16_t>((high << 8) | Byte());
    }

    uint32_t Long() {
        const uint32_t high = Word();
        return (high << 16) | Word();
    }

    // Mostly the slots a host uses and the first ones beyond them (0 to
    // 17); a first byte of 0xF0 or more is followed by any 16-bit index.
    uint16_t Slot() {
        const uint8_t b = Byte();
        return b < 0xF0 ? static_cast<uint16_t>(b % 18) : Word();
    }

    // The requested count of GetZunData: mostly below 3584, where a call
    // costs little; a first byte of 0xF0 or more is followed by any 16-bit
    // count, of 0xF8 or more by any 32-bit count.
    uint32_t Count() {
        const uint8_t b = Byte();
        if (b < 0x80) {
            return b;
        }
        if (b < 0xF0) {
            return (uint32_t{b - 0x80u} << 5) | (Byte() & 0x1Fu);
        }
        return b < 0xF8 ? Word() : Long();
    }

    // A card's name as hidapi hands it over. The first byte gives 0 to 63
    // characters (low six bits) and how often they repeat (1, 3, 20 or 200
    // times), so names of thousands of characters cost a few input bytes.
    // Each character: a byte below 0x80 is itself; 0x80 to 0xBF is a
    // character from the start of the Basic Multilingual Plane with a second
    // byte; 0xC0 and above takes the next four bytes as any wchar_t value,
    // invalid code points, surrogates and an embedded zero included.
    std::wstring WideString() {
        static constexpr std::size_t kRepeats[] = {1, 3, 20, 200};
        const uint8_t head = Byte();
        const std::size_t length = head & 0x3Fu;
        std::wstring once;
        for (std::size_t i = 0; i < length && !Empty(); ++i) {
            const uint8_t c = Byte();
            if (c < 0x80) {
                once.push_back(static_cast<wchar_t>(c));
            } else if (c < 0xC0) {
                once.push_back(static_cast<wchar_t>(((c & 0x3Fu) << 8) | Byte()));
            } else {
                once.push_back(static_cast<wchar_t>(Long()));
            }
        }
        std::wstring text;
        for (std::size_t r = 0; r < kRepeats[head >> 6]; ++r) {
            text += once;
        }
        return text;
    }

  private:
    std::span<const uint8_t> bytes_;
    std::size_t next_ = 0;
};

}  // namespace vorlan::fuzz
