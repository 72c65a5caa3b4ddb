// One accepted 64-byte frame through the record decoder, at any write index
// and fill limit. The decoder must write nothing outside values[w] to
// values[w + 47], must set the fill limit to nothing but 32, and must hand
// back what the frame held:
//   - a frame the card-side encoder (vcard) packed from values decodes to
//     exactly those values, with the number of values, info[2] and the
//     fill limit its kind gives;
//   - any other sealed frame decodes to values that the encoder packs back
//     into the same payload bytes (kind 38, where two byte pairs can mean
//     one value, into a payload that decodes the same), and that lie in
//     the range of their field.
//
// Input: 4 bytes write index, 4 bytes requested count, 1 flag byte, then
// the report, or with bit 1 of the flag a kind byte and the values to pack.
// With bit 0 of the flag (or bit 1) the header and CRC are made valid, so
// the decoder sees every record kind.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "card_frames.hpp"
#include "card_records.hpp"
#include "crc16_modbus.hpp"
#include "documented.hpp"
#include "fuzz_input.hpp"
#include "library_access.hpp"

namespace vorlan::fuzz {
namespace {

constexpr int32_t kCanary = 0x5EEDBEEF;
constexpr std::size_t kGuard = 64;
constexpr std::size_t kMaxRecordValues = 48;
constexpr uint32_t kKind38FillLimit = 32;

uint32_t Read32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The caller's values array as the header documents it for the count,
// inside guards. It is filled with the canary once; each run checks the
// window around the write index and the guard behind the array, then
// restores what it wrote.
class GuardedValues {
  public:
    explicit GuardedValues(uint32_t count) : documented_(documented::ValuesElements(count)) {}

    [[nodiscard]] std::span<int32_t> Documented() const {
        return {Storage().data() + kGuard, documented_};
    }

    // Everything outside values[first, first + written) still holds the
    // canary; then the written values are set back to it.
    void CheckAndRestore(std::size_t first, std::size_t written) const {
        std::vector<int32_t>& storage = Storage();
        const std::size_t from = kGuard + first;
        for (std::size_t i = from - kGuard; i < from + kMaxRecordValues + kGuard; ++i) {
            Require((i >= from && i < from + written) || storage[i] == kCanary);
        }
        for (std::size_t i = kGuard + documented_; i < kGuard + documented_ + kGuard; ++i) {
            Require(storage[i] == kCanary);
        }
        std::fill_n(storage.begin() + static_cast<std::ptrdiff_t>(from), written, kCanary);
    }

  private:
    static std::vector<int32_t>& Storage() {
        static std::vector<int32_t> storage(
            kGuard + documented::kLargestValuesElements + kMaxRecordValues + kGuard, kCanary);
        return storage;
    }

    std::size_t documented_;
};

vcard::Report Seal(vcard::Report report) {
    report[0] = vcard::kHeaderFirst;
    report[1] = vcard::kHeaderSecond;
    const uint16_t crc = vcard::Crc16Modbus(std::span<const uint8_t>(report).first(62));
    report[62] = static_cast<uint8_t>(crc);
    report[63] = static_cast<uint8_t>(crc >> 8);
    return report;
}

// The payload bytes a layout reads: those the encoder does not leave as
// filler. Packing zeros gives 0 in each of them and the filler elsewhere.
std::array<bool, vcard::kPayloadSize> BytesRead(uint8_t kind) {
    const std::vector<int32_t> zeros(vcard::ValuesPerRecord(kind), 0);
    const vcard::Payload packedZeros = vcard::EncodeRecord(kind, zeros);
    std::array<bool, vcard::kPayloadSize> read{};
    for (std::size_t i = 0; i < read.size(); ++i) {
        read[i] = packedZeros[i] == 0;
    }
    return read;
}

struct Decoded {
    std::vector<int32_t> values;
    std::array<int32_t, 5> info;
    uint32_t fillLimit;
};

// Decodes `frame` as the acquisition loop does: info written from the
// frame first, then the record at the write index.
Decoded Decode(const vcard::Report& frame, const GuardedValues& values, uint32_t writeIndex,
               uint32_t fillLimit) {
    std::array<int32_t, 5 + 2> infoWithGuard{kCanary,   frame[3], frame[52], frame[53],
                                             frame[54], frame[2], kCanary};
    const std::span<int32_t, 5> info(infoWithGuard.data() + 1, 5);
    const DecodedRecord record =
        DecodeOneRecord(frame, values.Documented(), writeIndex, info, fillLimit);

    Require(record.valuesWritten <= kMaxRecordValues);
    Require(writeIndex + record.valuesWritten <= values.Documented().size());
    Require(record.fillLimit == fillLimit || record.fillLimit == kKind38FillLimit);
    Require(infoWithGuard.front() == kCanary && infoWithGuard.back() == kCanary);
    Require(info[0] == frame[3] && info[1] == frame[52] && info[3] == frame[54] &&
            info[4] == frame[2]);

    const auto written = values.Documented().subspan(writeIndex, record.valuesWritten);
    Decoded decoded{{written.begin(), written.end()}, {}, record.fillLimit};
    std::copy(info.begin(), info.end(), decoded.info.begin());
    values.CheckAndRestore(writeIndex, record.valuesWritten);
    return decoded;
}

// What every record of `kind` does beside its values.
void CheckRecordEffects(uint8_t kind, const vcard::Report& frame, const Decoded& decoded,
                        uint32_t fillLimit) {
    Require(decoded.values.size() == vcard::ValuesPerRecord(kind));
    Require(decoded.info[2] == ExpectedInfo2(kind, frame[53]));
    Require(decoded.fillLimit == (kind == 38 ? kKind38FillLimit : fillLimit));
}

// A frame of any bytes: its values pack back into its payload.
void CheckAgainstEncoder(const vcard::Report& frame, const Decoded& decoded,
                         const GuardedValues& values, uint32_t writeIndex, uint32_t fillLimit) {
    const uint8_t kind = frame[2];
    CheckRecordEffects(kind, frame, decoded, fillLimit);
    if (decoded.values.empty()) {
        return;
    }
    for (std::size_t i = 0; i < decoded.values.size(); ++i) {
        const ValueRange range = RangeOf(kind, i);
        Require(decoded.values[i] >= range.lowest && decoded.values[i] <= range.highest);
    }
    vcard::Report repacked = frame;
    const vcard::Payload payload = vcard::EncodeRecord(kind, decoded.values);
    std::copy(payload.begin(), payload.end(), repacked.begin() + 4);
    if (kind != 38) {
        const auto read = BytesRead(kind);
        for (std::size_t i = 0; i < payload.size(); ++i) {
            Require(!read[i] || payload[i] == frame[4 + i]);
        }
    }
    Require(Decode(Seal(repacked), values, writeIndex, fillLimit).values == decoded.values);
}

}  // namespace
}  // namespace vorlan::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace vorlan::fuzz;
    if (size < 9) {
        return 0;
    }
    const uint32_t count = Read32(data + 4);
    const uint32_t fillLimit = documented::FillLimit(count);
    const uint32_t writeIndex = Read32(data) % fillLimit;
    const uint8_t flags = data[8];
    const GuardedValues values(count);

    if ((flags & 2) != 0) {
        FuzzInput in({data + 9, size - 9});
        const uint8_t kind = vcard::kRecordKinds[in.Byte() % vcard::kRecordKinds.size()];
        const std::vector<int32_t> packed = ScriptedValues(kind, in);
        vcard::AcquisitionFrame fields{.kind = kind,
                                       .result = in.Byte(),
                                       .payload = vcard::EncodeRecord(kind, packed),
                                       .infoBytes = {in.Byte(), in.Byte(), in.Byte()}};
        const vcard::Report frame = vcard::Build(fields);
        const Decoded decoded = Decode(frame, values, writeIndex, fillLimit);
        CheckRecordEffects(kind, frame, decoded, fillLimit);
        Require(decoded.values == packed);
        return 0;
    }

    vcard::Report report{};
    std::memcpy(report.data(), data + 9, std::min<std::size_t>(size - 9, report.size()));
    if ((flags & 1) != 0) {
        report = Seal(report);
    }
    const uint16_t crc = vcard::Crc16Modbus(std::span<const uint8_t>(report).first(62));
    const bool accepted = report[0] == vcard::kHeaderFirst && report[1] == vcard::kHeaderSecond &&
                          report[62] == (crc & 0xFF) && report[63] == (crc >> 8);
    // The library's frame test agrees with the card's CRC.
    Require(AcceptsFrame(report) == accepted);
    if (!accepted) {
        return 0;
    }
    const Decoded decoded = Decode(report, values, writeIndex, fillLimit);
    CheckAgainstEncoder(report, decoded, values, writeIndex, fillLimit);
    return 0;
}
