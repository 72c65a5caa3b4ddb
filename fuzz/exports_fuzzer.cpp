// The nine exported functions in any order, on simulated cards that send any
// reports: the read loops of GetZunData, GetZunOnce and ZunSencer, the card
// list, the slot transitions and the implicit opens, on the simulator's
// virtual clock.
//
// The input is a script (read by FuzzInput, zeros once it runs out):
//   byte     bits 0 and 3: the locale card names are converted in, "C",
//            "C.UTF-8", ISO-8859-1 or another UTF-8 one (see kLocales);
//            bit 1: hid_init fails from the start;
//            bit 2: the VORLAN_DEBUG trace is on
//   byte     number of cards at the start, modulo 21; each one a card
//            description (see AddScriptedCard)
//   then operations, one opcode byte each followed by its operands (see
//   RunOperation): the nine exports with any slot index, count and data,
//   and the events of the simulated world (reports of any length and shape
//   arriving at any time, read errors, unplugging, open failures, hid_init
//   failures, write results, cards added later, hidapi's error text).
//
// Every buffer handed to the library is a heap block of the size the
// public header's text documents (documented.hpp), followed by guard
// elements that AddressSanitizer watches, so it stops any access beyond the
// documented end; the contents are then checked against what each function
// may write. Frames the script packs from values come back from GetZunData
// as those values. Each call must end within the longest time the header
// allows it on the simulator's virtual clock, and every line the trace
// writes must be one line that fits its 256-byte buffer. With
// EXPORTS_FUZZER_TRACE=1 in the environment every call and its result go
// to stderr, to read what a crashing input does.
//
// After every operation the simulator must have seen no misuse of a handle
// and no leaked enumeration; at the end, closing every slot must leave no
// handle open.
#include <algorithm>
#include <array>
#include <clocale>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sanitizer/asan_interface.h>

#include "crc16_modbus.hpp"
#include "documented.hpp"
#include "fuzz_input.hpp"
#include "fuzz_locales.hpp"
#include "hid_sim.hpp"
#include "library_access.hpp"
#include "scripted_reports.hpp"
#include "trace_capture.hpp"
#include "vorlan.h"

namespace vorlan::fuzz {

namespace {

constexpr std::size_t kMaxOperations = 96;
constexpr std::size_t kMaxCards = 24;
constexpr int32_t kCanary = static_cast<int32_t>(0xDEADBEEF);
constexpr uint8_t kByteCanary = 0xA5;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(kStartupStderr, "exports fuzzer: %s\n", what);
    std::abort();
}

void Require(bool condition, const char* what) {
    if (!condition) {
        Fail(what);
    }
}

const bool kTrace = std::getenv("EXPORTS_FUZZER_TRACE") != nullptr;

__attribute__((format(printf, 1, 2))) void Trace(const char* format, ...) {
    if (!kTrace) {
        return;
    }
    std::va_list arguments;
    va_start(arguments, format);
    std::fprintf(kStartupStderr, "[%8llu ms] ", static_cast<unsigned long long>(sim::NowMs()));
    std::vfprintf(kStartupStderr, format, arguments);
    std::fputc('\n', kStartupStderr);
    va_end(arguments);
}

// Edge coverage of so small a library is soon complete, while the bugs of
// a stateful API lie in the order of calls. So each pair of consecutive
// calls, with the kind of result each gave, counts as a feature of its own:
// an input that reaches a new pair is kept even when it covers no new edge.
enum class Export : uint8_t {
    kFindDevice,
    kFindZunDevice,
    kOpenZunDevice,
    kCloseZunDevice,
    kGetZunData,
    kZunSencer,
    kSetZunParam,
    kGetZunOnce,
    kSetZunOnce,
};
constexpr std::size_t kExports = 9;
constexpr std::size_t kResultKinds = 8;
constexpr std::size_t kCallKinds = kExports * kResultKinds;

// libFuzzer reads counters in this section as features.
__attribute__((used, section("__libfuzzer_extra_counters")))
uint8_t g_callPairs[kCallKinds * kCallKinds];
std::size_t g_lastCall = 0;

std::size_t ResultKind(int32_t result) {
    switch (result) {
        case VORLAN_NO_CARD:
            return 0;
        case VORLAN_OPEN_FAILED:
            return 1;
        case -1:
            return 2;
        case 0:
            return 3;
        case 1:
            return 4;
        case 255:
            return 5;
        default:
            return result > 1 && result < 255 ? 6 : 7;
    }
}

void RecordCall(Export call, int32_t result) {
    const std::size_t kind = static_cast<std::size_t>(call) * kResultKinds + ResultKind(result);
    uint8_t& counter = g_callPairs[g_lastCall * kCallKinds + kind];
    counter = counter == UINT8_MAX ? counter : static_cast<uint8_t>(counter + 1);
    g_lastCall = kind;
}

// A caller's buffer: its own heap block of `size` elements, each set to
// `fill`, and behind them guard elements that ASan is told to watch, so it
// reports the first element written or read beyond either end. The guard
// also holds a canary, checked when the buffer goes.
template <typename T>
class CallerBuffer {
  public:
    static constexpr std::size_t kGuard = 16;

    CallerBuffer(std::size_t size, T fill)
        : size_(size), fill_(fill), data_(std::make_unique<T[]>(size + kGuard)) {
        std::fill_n(data_.get(), size_, fill_);
        std::fill_n(data_.get() + size_, kGuard, Canary());
        ASAN_POISON_MEMORY_REGION(data_.get() + size_, kGuard * sizeof(T));
    }
    CallerBuffer(const CallerBuffer&) = delete;
    CallerBuffer& operator=(const CallerBuffer&) = delete;
    ~CallerBuffer() {
        ASAN_UNPOISON_MEMORY_REGION(data_.get() + size_, kGuard * sizeof(T));
        Require(std::all_of(data_.get() + size_, data_.get() + size_ + kGuard,
                            [](T v) { return v == Canary(); }),
                "a write beyond the documented end of a buffer");
    }
    // Named as the standard containers' members, so it reads like one.
    T* data() { return data_.get(); }  // NOLINT(readability-identifier-naming)
    T operator[](std::size_t i) const { return data_[i]; }
    // NOLINTNEXTLINE(readability-identifier-naming)
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool Changed(std::size_t i) const { return data_[i] != fill_; }
    [[nodiscard]] bool AnyChanged() const {
        return !std::all_of(data_.get(), data_.get() + size_, [this](T v) { return v == fill_; });
    }

  private:
    static constexpr T Canary() { return static_cast<T>(0x5A5A5A5A); }

    std::size_t size_;
    T fill_;
    std::unique_ptr<T[]> data_;
};

// What the fuzzer knows of the simulated world, to tell the discovery
// result it expects.
struct Card {
    sim::CardId id;
    bool plugged;
    bool listed;  // vendor and product ID of the card
};

// A report queued on a card that the library can take for an acquisition
// frame, as the library receives it; with the values the card packed into
// it when the script gave them.
struct QueuedFrame {
    std::array<uint8_t, 64> bytes;
    bool packedFromValues;
    vcard::AcquisitionFrame frame;
    std::vector<int32_t> values;
};

struct World {
    std::vector<Card> cards;
    std::vector<QueuedFrame> frames;
    bool initFails = false;
    TraceCapture* trace = nullptr;

    [[nodiscard]] int32_t ExpectedDiscovery() const {
        if (initFails) {
            return -1;
        }
        const auto found = std::count_if(cards.begin(), cards.end(),
                                         [](const Card& c) { return c.plugged && c.listed; });
        return static_cast<int32_t>(std::min<std::ptrdiff_t>(found, VORLAN_SLOT_COUNT));
    }
};

uint16_t Clamped(uint16_t slot) {
    return std::min<uint16_t>(slot, VORLAN_SLOT_COUNT);
}

// A card description: a flag byte, then the names.
//   bit 0 unplugged, bit 1 another vendor ID, bit 2 another product ID,
//   bit 3 no manufacturer string, bit 4 no product string,
//   bits 5-6 the path: "/dev/hidraw<n>", one of 200 bytes or more (it does
//   not fit the library's path entry), one of exactly 199 bytes, or empty.
void AddScriptedCard(FuzzInput& in, World& world) {
    const uint8_t flags = in.Byte();
    const std::size_t n = world.cards.size();
    sim::CardDescription description;
    description.path = "/dev/hidraw" + std::to_string(n);
    switch ((flags >> 5) & 3u) {
        case 1:
            description.path.resize(200 + in.Byte() % 64, 'x');
            break;
        case 2:
            description.path.resize(199, 'y');
            break;
        case 3:
            description.path.clear();
            break;
        default:
            break;
    }
    if ((flags & 2u) != 0) {
        description.vendorId = static_cast<uint16_t>(sim::kCardVendorId + 1);
    }
    if ((flags & 4u) != 0) {
        description.productId = static_cast<uint16_t>(sim::kCardProductId ^ 0x100);
    }
    if ((flags & 8u) != 0) {
        description.manufacturer = std::nullopt;
    } else {
        description.manufacturer = in.WideString();
    }
    if ((flags & 16u) != 0) {
        description.product = std::nullopt;
    } else {
        description.product = in.WideString();
    }
    const bool listed = (flags & 6u) == 0;
    const sim::CardId id = sim::AddCard(std::move(description));
    const bool plugged = (flags & 1u) == 0;
    if (!plugged) {
        sim::Unplug(id);
    }
    world.cards.push_back({id, plugged, listed});
}

// hidapi's text for a failure, as the script sets it; none at the start.
// The simulated hidapi has none, while a real one gives texts of any
// length and characters, which the library writes into its trace lines.
std::optional<std::wstring> g_hidErrorText;

}  // namespace
}  // namespace vorlan::fuzz

// The library's calls of hid_error come here (the target is linked with
// --wrap=hid_error).
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" const wchar_t* __wrap_hid_error(hid_device* /*device*/) {
    const auto& text = vorlan::fuzz::g_hidErrorText;
    return text ? text->c_str() : nullptr;
}

namespace vorlan::fuzz {
namespace {

// Arrival time of a scripted event: 0 now, else that many tens of
// milliseconds ahead, so waits of up to 2.55 s run into time-outs.
uint64_t ArrivalMs(FuzzInput& in) {
    return sim::NowMs() + uint64_t{in.Byte()} * 10;
}

// ---- the nine exports, each with the checks of what it may do ----

// Checks that a call ended within `longestMs` of virtual time.
void CheckDuration(uint64_t startMs, uint64_t longestMs, const char* what) {
    if (sim::NowMs() - startMs > longestMs) {
        std::fprintf(kStartupStderr, "exports fuzzer: %s took %llu ms, at most %llu documented\n",
                     what, static_cast<unsigned long long>(sim::NowMs() - startMs),
                     static_cast<unsigned long long>(longestMs));
        std::abort();
    }
}

// Whether hidapi's error text can be written in the current locale. The
// trace formats it with %ls, which fails on a character the locale has no
// bytes for, and the library then drops the whole line.
bool HidErrorTextShowable() {
    return !g_hidErrorText ||
           std::wcstombs(nullptr, g_hidErrorText->c_str(), 0) != static_cast<std::size_t>(-1);
}

// A search tells of itself in the trace, when the trace is on (a failed
// hid_init with hidapi's text, which may be lost as said above).
void CheckDiscovery(const World& world, int32_t result, std::size_t searchLinesBefore) {
    Require(result == world.ExpectedDiscovery(), "discovery found another number of cards");
    const bool told = world.trace->SearchLines() > searchLinesBefore;
    Require(!world.trace->TraceOn() || told || (result == -1 && !HidErrorTextShowable()),
            "a search the trace did not tell of");
}

void CallFindDevice(const World& world) {
    const std::size_t searchLines = world.trace->SearchLines();
    const uint64_t start = sim::NowMs();
    const int32_t result = FindDevice();
    Trace("FindDevice() = %d", result);
    RecordCall(Export::kFindDevice, result);
    CheckDuration(start, documented::kLongestDiscoveryMs, "FindDevice");
    CheckDiscovery(world, result, searchLines);
}

// True when `text` is a whole sequence of characters in the current locale.
bool IsLocaleText(std::span<const uint8_t> text) {
    std::mbstate_t state{};
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = std::mbrtowc(
            nullptr, reinterpret_cast<const char*>(text.data() + at), text.size() - at, &state);
        if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2)) {
            return false;
        }
        at += length == 0 ? 1 : length;
    }
    return true;
}

void CallFindZunDevice(const World& world) {
    CallerBuffer<uint8_t> list(documented::kCardListBytes, kByteCanary);
    const std::size_t searchLines = world.trace->SearchLines();
    const uint64_t start = sim::NowMs();
    const int32_t result = FindZunDevice(list.data());
    Trace("FindZunDevice() = %d", result);
    RecordCall(Export::kFindZunDevice, result);
    CheckDuration(start, documented::kLongestDiscoveryMs, "FindZunDevice");
    CheckDiscovery(world, result, searchLines);
    if (result <= 0) {
        Require(!list.AnyChanged(), "FindZunDevice wrote a list without a card");
        return;
    }
    // Each entry ends in a carriage return (names may hold more of them).
    const uint8_t* at = list.data();
    const uint8_t* const end = at + list.size();
    int32_t entries = 0;
    while (entries < result) {
        at = static_cast<const uint8_t*>(std::memchr(at, '\r', static_cast<std::size_t>(end - at)));
        if (at == nullptr) {
            break;
        }
        ++at;
        ++entries;
    }
    Require(entries == result, "card list lacks an entry");
    // Names are cut between characters, never inside one: up to the last
    // carriage return the list is text of the current locale.
    Require(IsLocaleText({list.data(), at}), "card list cuts a character");
}

void CallOpen(uint16_t slot) {
    const uint64_t start = sim::NowMs();
    const int32_t result = OpenZunDevice(slot);
    Trace("OpenZunDevice(%u) = %d", slot, result);
    RecordCall(Export::kOpenZunDevice, result);
    const bool opened = result >= 0;
    Require(!opened || (result == Clamped(slot) && result < VORLAN_SLOT_COUNT),
            "OpenZunDevice gave another slot index");
    Require(opened || result == VORLAN_NO_CARD_IN_SLOT || result == VORLAN_OPEN_FAILED ||
                result == VORLAN_NO_CARD,
            "OpenZunDevice gave an undocumented result");
    CheckDuration(start, documented::kLongestOpenMs, "OpenZunDevice");
}

void CallClose(uint16_t slot) {
    const int handles = sim::OpenHandles();
    const uint64_t start = sim::NowMs();
    const int32_t result = CloseZunDevice(slot);
    Trace("CloseZunDevice(%u) = %d", slot, result);
    RecordCall(Export::kCloseZunDevice, result);
    CheckDuration(start, documented::kLongestCloseMs, "CloseZunDevice");
    Require(result == 0 || result == 1, "CloseZunDevice gave an undocumented result");
    Require(sim::OpenHandles() == handles - result, "CloseZunDevice closed another number");
}

// The header record of the last frame a GetZunData call took, as the
// host reads it back.
struct HeaderRecord {
    const CallerBuffer<int32_t>& info;
    const CallerBuffer<int32_t>& tailWords;

    // The kind and the result byte: enough to tell which frames may be it.
    [[nodiscard]] bool MayBe(const QueuedFrame& queued) const {
        return info[4] == queued.bytes[2] && info[0] == queued.bytes[3];
    }

    [[nodiscard]] bool Is(const vcard::AcquisitionFrame& frame) const {
        return info[0] == frame.result && info[1] == frame.infoBytes[0] &&
               info[3] == frame.infoBytes[2] && info[4] == frame.kind &&
               tailWords[0] == frame.tailWords[0] && tailWords[1] == frame.tailWords[1];
    }
};

// Whether `expected` stands in `values` from some position on; position 0
// may hold the failure mark 1 of a read that failed after the frame.
bool HoldsRun(const CallerBuffer<int32_t>& values, std::span<const int32_t> expected) {
    for (std::size_t at = 0; at + expected.size() <= values.size(); ++at) {
        bool same = true;
        for (std::size_t i = 0; i < expected.size() && same; ++i) {
            same = values[at + i] == expected[i] || (at + i == 0 && values[0] == 1);
        }
        if (same) {
            return true;
        }
    }
    return false;
}

// The last frame a call took was one the cards sent. When it can only be a
// frame the card packed from values, those values and its header record
// are what the call handed back.
void CheckLastFrame(const World& world, const HeaderRecord& header,
                    const CallerBuffer<int32_t>& values) {
    bool unpacked = false;
    std::vector<const QueuedFrame*> packed;
    for (const QueuedFrame& queued : world.frames) {
        if (!header.MayBe(queued)) {
            continue;
        }
        if (queued.packedFromValues && header.Is(queued.frame)) {
            packed.push_back(&queued);
        } else {
            unpacked = true;
        }
    }
    Require(unpacked || !packed.empty(), "a header record of no frame a card sent");
    if (unpacked) {
        return;  // a frame of any bytes may have been the last one
    }
    const bool matches = std::any_of(packed.begin(), packed.end(), [&](const QueuedFrame* q) {
        return header.info[2] == ExpectedInfo2(q->frame.kind, q->frame.infoBytes[1]) &&
               HoldsRun(values, q->values);
    });
    Require(matches, "GetZunData's values or info[2] differ from what the card packed");
}

void CallGetZunData(const World& world, uint16_t slot, uint32_t count) {
    CallerBuffer<int32_t> values(documented::ValuesElements(count), VORLAN_VALUE_UNWRITTEN);
    CallerBuffer<int32_t> info(documented::kInfoElements, kCanary);
    CallerBuffer<int32_t> tailWords(documented::kTailWordElements, kCanary);
    CallerBuffer<int32_t> tailBytes(documented::kTailByteElements, kCanary);
    const uint64_t start = sim::NowMs();
    const int32_t result =
        GetZunData(slot, values.data(), count, info.data(), tailWords.data(), tailBytes.data());
    Trace("GetZunData(%u, count %u) = %d, info[4] %d", slot, count, result, info[4]);
    RecordCall(Export::kGetZunData, result);
    CheckDuration(start, documented::LongestGetZunDataMs(count), "GetZunData");

    if (result == VORLAN_NO_CARD) {
        Require(!values.AnyChanged() && !info.AnyChanged() && !tailWords.AnyChanged() &&
                    !tailBytes.AnyChanged(),
                "GetZunData wrote without a card");
        return;
    }
    Require(result >= -1 && result <= 255, "GetZunData gave an undocumented result");
    for (std::size_t i = 0; i < info.size(); ++i) {
        Require(!info.Changed(i) || (info[i] >= 0 && info[i] <= 255), "info out of range");
    }
    for (std::size_t i = 0; i < tailWords.size(); ++i) {
        Require(!tailWords.Changed(i) || (tailWords[i] >= 0 && tailWords[i] <= 0xFFFF),
                "tail word out of range");
        Require(!tailBytes.Changed(i) || (tailBytes[i] >= 0 && tailBytes[i] <= 255),
                "tail byte out of range");
    }
    Require(info.Changed(0) == info.Changed(4) && info.Changed(0) == tailWords.Changed(0),
            "GetZunData wrote part of a frame's header record");
    if (result == -1) {
        // No frame was accepted: at most the failure mark and a marker
        // report's tail bytes.
        Require(!info.AnyChanged() && !tailWords.AnyChanged(), "header record without a frame");
        Require(!values.Changed(0) || values[0] == 1, "a value without a frame");
        for (std::size_t i = 1; i < values.size(); ++i) {
            Require(!values.Changed(i), "a value without a frame");
        }
    } else if (info.Changed(0)) {
        Require(result == info[0] || result == VORLAN_READ_FAILURES,
                "GetZunData's result is not the last frame's result byte");
        CheckLastFrame(world, HeaderRecord{info, tailWords}, values);
    } else {
        Require(result == VORLAN_READ_FAILURES, "a result byte without a frame");
    }
}

void CallZunSencer() {
    static constexpr std::array<std::string_view, 4> kNames = {
        std::string_view("F_ "), std::string_view("18B20_C"), std::string_view("DHT11_C_RH"),
        std::string_view("Z_d\0B", 5)};
    CallerBuffer<uint8_t> name(documented::kSensorNameBytes, kByteCanary);
    CallerBuffer<int32_t> values(documented::kSensorValueElements, kCanary);
    const uint64_t start = sim::NowMs();
    const int32_t result = ZunSencer(name.data(), values.data());
    Trace("ZunSencer() = %d, values[0] %d", result, values[0]);
    RecordCall(Export::kZunSencer, result);
    CheckDuration(start, documented::kLongestOneReadCallMs, "ZunSencer");

    if (result == VORLAN_NO_CARD || result == -1) {
        Require(!name.AnyChanged() && !values.AnyChanged(), "ZunSencer wrote after a failure");
        return;
    }
    Require(result >= 0 && result <= 255, "ZunSencer gave an undocumented result");
    if (!name.AnyChanged()) {
        Require(!values.AnyChanged(), "ZunSencer wrote readings without a name");
        return;
    }
    const auto known = std::find_if(kNames.begin(), kNames.end(), [&](std::string_view n) {
        return std::memcmp(name.data(), n.data(), n.size()) == 0 &&
               std::all_of(name.data() + n.size(), name.data() + name.size(),
                           [](uint8_t b) { return b == kByteCanary; });
    });
    Require(known != kNames.end(), "ZunSencer wrote an unknown name");
    for (std::size_t i = 0; i < values.size(); ++i) {
        Require(!values.Changed(i) || values[i] >= 0, "a negative sensor reading");
    }
}

// The last report handed to hid_write, when the call wrote one.
const sim::Bytes* NewWrite(std::size_t writesBefore) {
    const auto& writes = sim::Writes();
    Require(writes.size() <= writesBefore + 1, "one call wrote two reports");
    return writes.size() > writesBefore ? &writes.back().bytes : nullptr;
}

void CallSetZunParam(uint16_t slot, uint8_t code, FuzzInput& in) {
    CallerBuffer<uint8_t> data(documented::kParamDataBytes, 0);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data.data()[i] = in.Byte();
    }
    const std::size_t writesBefore = sim::Writes().size();
    const uint64_t start = sim::NowMs();
    const int32_t result = SetZunParam(slot, code, data.data());
    Trace("SetZunParam(%u, %u) = %d", slot, code, result);
    RecordCall(Export::kSetZunParam, result);
    CheckDuration(start, documented::kLongestWriteCallMs, "SetZunParam");
    const sim::Bytes* written = NewWrite(writesBefore);

    if (result == VORLAN_NO_CARD) {
        Require(written == nullptr, "SetZunParam wrote without a card");
        return;
    }
    Require(result == code || result == -1 || result == 0,
            "SetZunParam gave an undocumented result");
    Require(written != nullptr && written->size() == 1 + 2 + documented::kParamDataBytes,
            "SetZunParam wrote no parameter report");
    const sim::Bytes& report = *written;
    Require(report[0] == 0 || report[0] == 2, "parameter report with another report ID");
    Require(report[1] == Clamped(slot) && report[1] < VORLAN_SLOT_COUNT && report[2] == code,
            "parameter report for another slot or code");
    Require(std::equal(report.begin() + 3, report.end(), data.data()),
            "parameter report with other data");
}

void CallGetZunOnce(uint16_t slot) {
    CallerBuffer<int32_t> values(documented::kRawValueElements, kCanary);
    const uint64_t start = sim::NowMs();
    const int32_t result = GetZunOnce(slot, values.data());
    Trace("GetZunOnce(%u) = %d", slot, result);
    RecordCall(Export::kGetZunOnce, result);
    CheckDuration(start, documented::kLongestOneReadCallMs, "GetZunOnce");

    if (!values.AnyChanged()) {
        Require(result == VORLAN_NO_CARD || result == 1, "GetZunOnce read without writing");
        return;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        Require(values.Changed(i) && values[i] >= 0 && values[i] <= 255,
                "GetZunOnce wrote part of a report or a value beyond a byte");
    }
    Require(result == values[3], "GetZunOnce's result is not byte 3");
}

void CallSetZunOnce(uint16_t slot, FuzzInput& in) {
    CallerBuffer<uint8_t> data(documented::kRawDataBytes, 0);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data.data()[i] = in.Byte();
    }
    const std::size_t writesBefore = sim::Writes().size();
    const uint64_t start = sim::NowMs();
    const int32_t result = SetZunOnce(slot, data.data());
    Trace("SetZunOnce(%u) = %d", slot, result);
    RecordCall(Export::kSetZunOnce, result);
    CheckDuration(start, documented::kLongestWriteCallMs, "SetZunOnce");
    const sim::Bytes* written = NewWrite(writesBefore);

    if (result == VORLAN_NO_CARD) {
        Require(written == nullptr, "SetZunOnce wrote without a card");
        return;
    }
    Require(result == 1 || result == -1 || result == 0, "SetZunOnce gave an undocumented result");
    Require(written != nullptr && written->size() == 1 + documented::kRawDataBytes &&
                (*written)[0] == 0 && std::equal(written->begin() + 1, written->end(), data.data()),
            "SetZunOnce wrote another report");
}

// ---- the simulated world ----

// A scripted report for a card. When the library can take it for an
// acquisition frame, it goes into the world's list of frames as the library
// will receive it: a leading report ID 0 dropped, at most 64 bytes, zeros
// behind a shorter report.
sim::Bytes QueuedReport(FuzzInput& in, World& world) {
    std::vector<SentFrame> sent;
    sim::Bytes report = ScriptedReport(in, sent);
    QueuedFrame queued{};
    const std::size_t from = !report.empty() && report[0] == 0 ? 1 : 0;
    const std::size_t length = std::min<std::size_t>(report.size() - from, queued.bytes.size());
    std::copy_n(report.begin() + static_cast<std::ptrdiff_t>(from), length, queued.bytes.begin());
    const uint16_t crc = vcard::Crc16Modbus(std::span<const uint8_t>(queued.bytes).first(62));
    const bool acceptable = queued.bytes[0] == vcard::kHeaderFirst &&
                            queued.bytes[1] == vcard::kHeaderSecond &&
                            queued.bytes[62] == (crc & 0xFF) && queued.bytes[63] == (crc >> 8);
    if (acceptable) {
        if (!sent.empty()) {
            queued.packedFromValues = true;
            queued.frame = sent.front().frame;
            queued.values = std::move(sent.front().values);
        }
        world.frames.push_back(std::move(queued));
    }
    return report;
}

Card* ScriptedCard(FuzzInput& in, World& world) {
    const uint8_t b = in.Byte();
    return world.cards.empty() ? nullptr : &world.cards[b % world.cards.size()];
}

// Write results: -1, 0, a short write (1 to 16 bytes) or the whole report.
std::vector<int> ScriptedWriteResults(FuzzInput& in) {
    std::vector<int> results(in.Byte() % 8);
    for (int& result : results) {
        const uint8_t b = in.Byte();
        switch (b % 4) {
            case 0:
                result = -1;
                break;
            case 1:
                result = 0;
                break;
            case 2:
                result = 1 + (b >> 2) % 16;
                break;
            default:
                result = 1 + 2 + documented::kParamDataBytes;
                break;
        }
    }
    return results;
}

void RunOperation(FuzzInput& in, World& world) {
    const uint8_t opcode = in.Byte();
    switch (opcode % 21) {
        case 0:
            CallFindDevice(world);
            break;
        case 1:
            CallFindZunDevice(world);
            break;
        case 2:
            CallOpen(in.Slot());
            break;
        case 3:
            CallClose(in.Slot());
            break;
        case 4:
        case 5: {
            const uint16_t slot = in.Slot();
            CallGetZunData(world, slot, in.Count());
            break;
        }
        case 6:
            CallZunSencer();
            break;
        case 7: {
            const uint16_t slot = in.Slot();
            CallSetZunParam(slot, in.Byte(), in);
            break;
        }
        case 8:
            CallGetZunOnce(in.Slot());
            break;
        case 9:
            CallSetZunOnce(in.Slot(), in);
            break;
        case 10:
        case 11:
            if (Card* card = ScriptedCard(in, world)) {
                const uint64_t at = ArrivalMs(in);
                sim::SendReport(card->id, QueuedReport(in, world), at);
            }
            break;
        case 12:
            // A burst: one report queued up to 64 times, one step apart.
            if (Card* card = ScriptedCard(in, world)) {
                const std::size_t times = 1 + in.Byte() % 64;
                const uint64_t step = in.Byte() % 8;
                const sim::Bytes report = QueuedReport(in, world);
                for (std::size_t i = 0; i < times; ++i) {
                    sim::SendReport(card->id, report, sim::NowMs() + i * step);
                }
            }
            break;
        case 13:
            if (Card* card = ScriptedCard(in, world)) {
                sim::SendReadError(card->id, ArrivalMs(in));
            }
            break;
        case 14:
            if (Card* card = ScriptedCard(in, world)) {
                sim::Unplug(card->id);
                card->plugged = false;
            }
            break;
        case 15:
            if (Card* card = ScriptedCard(in, world)) {
                sim::Plug(card->id);
                card->plugged = true;
            }
            break;
        case 16:
            if (Card* card = ScriptedCard(in, world)) {
                sim::FailOpens(card->id, in.Byte() % 4);
            }
            break;
        case 17:
            world.initFails = (in.Byte() & 1u) != 0;
            sim::SetInitFails(world.initFails);
            break;
        case 18:
            if (Card* card = ScriptedCard(in, world)) {
                sim::ScriptWriteResults(card->id, ScriptedWriteResults(in));
            }
            break;
        case 20:
            g_hidErrorText = in.WideString();
            break;
        default:
            if (world.cards.size() < kMaxCards) {
                AddScriptedCard(in, world);
            }
            break;
    }
}

void CheckSimulator() {
    const auto& faults = sim::Faults();
    if (!faults.empty()) {
        std::fprintf(kStartupStderr, "exports fuzzer: simulator fault: %s\n",
                     faults.front().c_str());
        std::abort();
    }
    Require(sim::LiveEnumerations() == 0, "an enumeration list was not freed");
    Require(sim::OpenHandles() <= VORLAN_SLOT_COUNT, "more handles open than slots");
}

}  // namespace

}  // namespace vorlan::fuzz

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    vorlan::fuzz::RequireLocales();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace vorlan::fuzz;
    FuzzInput in({data, size});
    const uint8_t flags = in.Byte();

    // A fresh simulated hidapi and the library's state as right after
    // loading, as every simulator test starts, with the trace as the
    // script asks. The trace goes to a capture that checks its lines.
    static TraceCapture trace;
    const bool traceOn = (flags & 4u) != 0;
    vorlan::sim::Reset();
    ResetLibrary(traceOn);
    trace.Start(traceOn);

    World world;
    world.trace = &trace;
    g_hidErrorText.reset();
    g_lastCall = 0;
    std::setlocale(LC_CTYPE, kLocales[(flags & 1u) | ((flags >> 2) & 2u)]);
    world.initFails = (flags & 2u) != 0;
    vorlan::sim::SetInitFails(world.initFails);
    const std::size_t cards = in.Byte() % 21;
    for (std::size_t i = 0; i < cards; ++i) {
        AddScriptedCard(in, world);
    }

    for (std::size_t i = 0; i < kMaxOperations && !in.Empty(); ++i) {
        RunOperation(in, world);
        CheckSimulator();
    }

    // Closing every slot must close every handle the library opened.
    for (uint16_t slot = 0; slot <= VORLAN_SLOT_COUNT; ++slot) {
        const int handles = vorlan::sim::OpenHandles();
        const int32_t closed = CloseZunDevice(slot);
        Require(vorlan::sim::OpenHandles() == handles - closed,
                "CloseZunDevice closed another number");
    }
    CheckSimulator();
    Require(vorlan::sim::OpenHandles() == 0, "a handle outlived its slot");
    trace.Stop();
    return 0;
}
