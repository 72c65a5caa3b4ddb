// Arbitrary 64-byte reports at arbitrary write indexes and fill limits: the
// frame test and DecodeRecord must never write outside values[w] to
// values[w + 47] nor change the fill limit to anything but 32.
//
// Input: 4 bytes write index, 4 bytes fill limit, 1 flag byte, then the
// report. With bit 0 of the flag the header and CRC are made valid, so the
// decoder sees every record kind.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crc16_modbus.hpp"
#include "input/fill_limit.hpp"
#include "input/frames.hpp"
#include "input/record_decoder.hpp"

#include <algorithm>

namespace {
constexpr int32_t kCanary = 0x5EEDBEEF;
constexpr std::size_t kGuard = 64;

uint32_t Read32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace vorlan;
    if (size < 9) {
        return 0;
    }
    uint32_t fillLimit = FillLimitFromCount(Read32(data + 4));
    const uint32_t writeIndex = Read32(data) % fillLimit;
    const bool seal = (data[8] & 1) != 0;

    std::array<uint8_t, 64> report{};
    std::memcpy(report.data(), data + 9, std::min<std::size_t>(size - 9, report.size()));
    if (seal) {
        report[0] = kHeader0;
        report[1] = kHeader1;
        const uint16_t crc = vcard::Crc16Modbus(std::span<const uint8_t>(report).first(62));
        report[62] = static_cast<uint8_t>(crc);
        report[63] = static_cast<uint8_t>(crc >> 8);
    }
    if (!IsAcceptedFrame(report)) {
        if (seal) {
            std::abort();  // a sealed frame must pass
        }
        return 0;
    }

    // The caller's array as documented, max(32, F) + 47 elements, inside
    // guards. It is filled with the canary once; each run checks the window
    // around the write index and the guard behind the array, then restores
    // what it wrote.
    static std::vector<int32_t> storage(kGuard + kMaxFillLimit + kMaxRecordValues + kGuard,
                                        kCanary);
    const std::size_t documented = std::max(fillLimit, kKind38FillLimit) + kMaxRecordValues - 1;
    const std::span<int32_t> values(storage.data() + kGuard, documented);
    std::array<int32_t, 5 + 2> infoWithGuard{kCanary, 0, 0, 0, 0, 0, kCanary};
    const std::span<int32_t, 5> info(infoWithGuard.data() + 1, 5);

    const uint32_t before = fillLimit;
    // What the record did, applied as the acquisition loop applies it.
    const RecordOutcome record = DecodeRecord(report, values, writeIndex);
    const uint32_t advance = record.valuesWritten;
    fillLimit = record.fillLimit.value_or(fillLimit);
    info[2] = record.info2.value_or(info[2]);

    if (advance > kMaxRecordValues || writeIndex + advance > documented) {
        std::abort();
    }
    if (fillLimit != before && fillLimit != kKind38FillLimit) {
        std::abort();
    }
    const std::size_t first = kGuard + writeIndex;
    for (std::size_t i = first - kGuard; i < first + kMaxRecordValues + kGuard; ++i) {
        const bool written = i >= first && i < first + advance;
        if (!written && storage[i] != kCanary) {
            std::abort();
        }
    }
    for (std::size_t i = kGuard + documented; i < kGuard + documented + kGuard; ++i) {
        if (storage[i] != kCanary) {
            std::abort();
        }
    }
    std::fill_n(storage.begin() + static_cast<std::ptrdiff_t>(first), advance, kCanary);
    if (infoWithGuard.front() != kCanary || infoWithGuard.back() != kCanary) {
        std::abort();
    }
    return 0;
}
