/*
 * Turns a list of measured values into a 48-byte payload, with the record kind choosing the field
 * widths and positions. ValuesPerRecord fixes how many values a kind takes, EncodeRecord checks
 * that count and writes the fields through PayloadWriter, and SequenceValues makes a matching list
 * that carries a record number.
 */
#include "record_layouts.hpp"

#include <algorithm>
#include <stdexcept>

namespace vcard {
namespace {

constexpr std::uint8_t kUnreadFiller = 0xC3;

class PayloadWriter {
  public:
    explicit PayloadWriter(Payload& payload) : payload_(payload) {}

    // Writes the low `width` bytes of value, highest first: 0x0102 with width 2 shifts by 8, then
    // 0, and gives 01 02. Higher bits are dropped, and at() throws if a field would run past the
    // payload.
    void Bytes(std::size_t at, std::uint32_t value, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) {
            const std::size_t shift = 8 * (width - 1 - i);
            payload_.at(at + i) = static_cast<std::uint8_t>(value >> shift);
        }
    }

    // Two 12-bit values in three bytes: aaaa aaaa | aaaa bbbb | bbbb bbbb.
    void TwelveBitPair(std::size_t at, std::uint32_t first, std::uint32_t second) {
        // 0x123 and 0x456 become 12 34 56. The mask on the second value keeps stray high bits out
        // of the first one's field.
        Bytes(at, ((first & 0xFFFU) << 12) | (second & 0xFFFU), 3);
    }

    // High byte counts 255: the card sends the largest high part that fits,
    // so 65280 becomes FF FF and 255 becomes 01 00.
    void Base255(std::size_t at, std::uint32_t value) {
        // 600 gives 600 / 255 = 2 and the rest 90, so 02 5A. For 65280 the quotient is 256; the
        // cap makes it 255 and leaves a rest of 255, which still fits its byte.
        const std::uint32_t high = std::min<std::uint32_t>(255, value / 255);
        payload_.at(at) = static_cast<std::uint8_t>(high);
        payload_.at(at + 1) = static_cast<std::uint8_t>(value - high * 255);
    }

  private:
    Payload& payload_;
};

}  // namespace

// These counts must match the loops in EncodeRecord, whose size check is what keeps its reads of
// values in range.
std::size_t ValuesPerRecord(std::uint8_t kind) {
    switch (kind) {
        case 20:
        case 21:
            return 48;
        case 24:
        case 35:
            return 16;
        case 25:
            return 8;
        case 34:
            return 24;
        case 36:
        case 37:
            return 32;
        case 38:
        case 75:
            return 12;
        default:
            return 0;
    }
}

Payload EncodeRecord(std::uint8_t kind, std::span<const std::int32_t> values) {
    // A kind without a layout expects 0 values, so an empty list passes and yields a payload of
    // filler alone.
    if (values.size() != ValuesPerRecord(kind)) {
        throw std::invalid_argument("wrong number of values for the record kind");
    }
    Payload payload{};
    // Filled first because some layouts leave gaps: kind 25 skips the last two bytes of each group
    // of six, and kind 38 writes only bytes 0 to 23.
    payload.fill(kUnreadFiller);
    PayloadWriter out(payload);
    auto u = [&](std::size_t i) { return static_cast<std::uint32_t>(values[i]); };
    switch (kind) {
        case 20:
        case 21:
            for (std::size_t j = 0; j < 48; ++j) {
                out.Bytes(j, u(j), 1);
            }
            break;
        case 24:  // eight groups of a 32-bit value and a 16-bit value
            for (std::size_t g = 0; g < 8; ++g) {
                out.Bytes(6 * g, u(2 * g), 4);
                out.Bytes(6 * g + 4, u(2 * g + 1), 2);
            }
            break;
        case 25:  // the same groups; the card leaves the 16-bit part as filler
            for (std::size_t g = 0; g < 8; ++g) {
                out.Bytes(6 * g, u(g), 4);
            }
            break;
        case 34:
            for (std::size_t j = 0; j < 24; ++j) {
                out.Bytes(2 * j, u(j), 2);
            }
            break;
        case 35:  // 24-bit two's complement
            for (std::size_t j = 0; j < 16; ++j) {
                // The unsigned conversion keeps the two's complement bits: -2 is 0xFFFFFFFE, loses
                // its top byte and goes out as FF FF FE.
                out.Bytes(3 * j, u(j) & 0xFFFFFFU, 3);
            }
            break;
        case 36:
        case 37:
            for (std::size_t t = 0; t < 16; ++t) {
                out.TwelveBitPair(3 * t, u(2 * t), u(2 * t + 1));
            }
            break;
        case 38:  // twelve pairs; the second half of the payload is not used
            for (std::size_t j = 0; j < 12; ++j) {
                out.Base255(2 * j, u(j));
            }
            break;
        case 75:
            for (std::size_t j = 0; j < 12; ++j) {
                out.Bytes(4 * j, u(j), 4);
            }
            break;
        default:
            break;
    }
    return payload;
}

std::vector<std::int32_t> SequenceValues(std::uint8_t kind, std::uint32_t sequence) {
    std::vector<std::int32_t> values(ValuesPerRecord(kind));
    for (std::size_t j = 0; j < values.size(); ++j) {
        // Sequence 0x010203 gives 1, 2, 3 and then 3, 4, 5 and so on. The numbers stay within
        // 0..255, which fits the narrowest field, and a sequence repeats after 2^24 records.
        values[j] = j < 3 ? static_cast<std::int32_t>((sequence >> (8 * (2 - j))) & 0xFFU)
                          : static_cast<std::int32_t>(j);
    }
    return values;
}

}  // namespace vcard
