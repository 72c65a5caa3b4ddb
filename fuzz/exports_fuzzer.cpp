// The nine exported functions in any order, on simulated cards that send any
// reports: the read loops of GetZunData, GetZunOnce and ZunSencer, the card
// list, the slot transitions and the implicit opens, on the simulator's
// virtual clock.
//
// The input is a script (read by FuzzInput, zeros once it runs out):
//   byte     bit 0: convert card names in C.UTF-8 rather than "C";
//            bit 1: hid_init fails from the start
//   byte     number of cards at the start, modulo 21; each one a card
//            description (see AddScriptedCard)
//   then operations, one opcode byte each followed by its operands (see
//   RunOperation): the nine exports with any slot index, count and data,
//   and the events of the simulated world (reports of any length and shape
//   arriving at any time, read errors, unplugging, open failures, hid_init
//   failures, write results, cards added later).
//
// Every buffer handed to the library is a heap block of exactly the size
// the public header documents, so AddressSanitizer stops any access outside
// it; the contents are then checked against what each function may write.
// With EXPORTS_FUZZER_TRACE=1 in the environment every call and its result
// go to stderr, to read what a crashing input does.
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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/slot_table.hpp"
#include "fuzz_input.hpp"
#include "hid_sim.hpp"
#include "scripted_reports.hpp"
#include "vorlan.h"

namespace vorlan::fuzz {

namespace {

constexpr std::size_t kMaxOperations = 96;
constexpr std::size_t kMaxCards = 24;
constexpr uint64_t kRediscoveryPauseMs = 2000;
constexpr uint64_t kReadTimeoutMs = 1000;
constexpr int32_t kCanary = static_cast<int32_t>(0xDEADBEEF);
constexpr uint8_t kByteCanary = 0xA5;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "exports fuzzer: %s\n", what);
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
    std::fprintf(stderr, "[%8llu ms] ", static_cast<unsigned long long>(sim::NowMs()));
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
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

// A caller's buffer: its own heap block of exactly `size` elements, each
// set to `fill`, so that ASan reports the first element written or read
// beyond either end.
template <typename T>
class CallerBuffer {
  public:
    CallerBuffer(std::size_t size, T fill)
        : size_(size), fill_(fill), data_(std::make_unique<T[]>(size)) {
        std::fill_n(data_.get(), size_, fill_);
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

struct World {
    std::vector<Card> cards;
    bool initFails = false;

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

// Arrival time of a scripted event: 0 now, else that many tens of
// milliseconds ahead, so waits of up to 2.55 s run into time-outs.
uint64_t ArrivalMs(FuzzInput& in) {
    return sim::NowMs() + uint64_t{in.Byte()} * 10;
}

// ---- the nine exports, each with the checks of what it may do ----

void CheckDiscovery(const World& world, int32_t result) {
    Require(result == world.ExpectedDiscovery(), "discovery found another number of cards");
}

void CallFindDevice(const World& world) {
    const int32_t result = FindDevice();
    Trace("FindDevice() = %d", result);
    RecordCall(Export::kFindDevice, result);
    CheckDiscovery(world, result);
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
    CallerBuffer<uint8_t> list(VORLAN_CARD_LIST_SIZE, kByteCanary);
    const int32_t result = FindZunDevice(list.data());
    Trace("FindZunDevice() = %d", result);
    RecordCall(Export::kFindZunDevice, result);
    CheckDiscovery(world, result);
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
    Require(sim::NowMs() - start <= kRediscoveryPauseMs, "OpenZunDevice waited too long");
}

void CallClose(uint16_t slot) {
    const int handles = sim::OpenHandles();
    const int32_t result = CloseZunDevice(slot);
    Trace("CloseZunDevice(%u) = %d", slot, result);
    RecordCall(Export::kCloseZunDevice, result);
    Require(result == 0 || result == 1, "CloseZunDevice gave an undocumented result");
    Require(sim::OpenHandles() == handles - result, "CloseZunDevice closed another number");
}

void CallGetZunData(uint16_t slot, uint32_t count) {
    const std::size_t size = std::max(32u, VORLAN_FILL_LIMIT(count)) + 47;
    CallerBuffer<int32_t> values(size, VORLAN_VALUE_UNWRITTEN);
    CallerBuffer<int32_t> info(VORLAN_INFO_SIZE, kCanary);
    CallerBuffer<int32_t> tailWords(VORLAN_TAIL_WORDS_SIZE, kCanary);
    CallerBuffer<int32_t> tailBytes(VORLAN_TAIL_BYTES_SIZE, kCanary);
    const int32_t result =
        GetZunData(slot, values.data(), count, info.data(), tailWords.data(), tailBytes.data());
    Trace("GetZunData(%u, count %u) = %d, info[4] %d", slot, count, result, info[4]);
    RecordCall(Export::kGetZunData, result);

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
    } else {
        Require(result == VORLAN_READ_FAILURES, "a result byte without a frame");
    }
}

void CallZunSencer() {
    static constexpr std::array<std::string_view, 4> kNames = {
        std::string_view("F_ "), std::string_view("18B20_C"), std::string_view("DHT11_C_RH"),
        std::string_view("Z_d\0B", 5)};
    CallerBuffer<uint8_t> name(VORLAN_SENSOR_NAME_SIZE, kByteCanary);
    CallerBuffer<int32_t> values(VORLAN_SENSOR_VALUES_SIZE, kCanary);
    const uint64_t start = sim::NowMs();
    const int32_t result = ZunSencer(name.data(), values.data());
    Trace("ZunSencer() = %d, values[0] %d", result, values[0]);
    RecordCall(Export::kZunSencer, result);
    Require(sim::NowMs() - start <= kRediscoveryPauseMs + kReadTimeoutMs,
            "ZunSencer waited too long");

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
    CallerBuffer<uint8_t> data(VORLAN_PARAM_DATA_SIZE, 0);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data.data()[i] = in.Byte();
    }
    const std::size_t writesBefore = sim::Writes().size();
    const int32_t result = SetZunParam(slot, code, data.data());
    Trace("SetZunParam(%u, %u) = %d", slot, code, result);
    RecordCall(Export::kSetZunParam, result);
    const sim::Bytes* written = NewWrite(writesBefore);

    if (result == VORLAN_NO_CARD) {
        Require(written == nullptr, "SetZunParam wrote without a card");
        return;
    }
    Require(result == code || result == -1 || result == 0,
            "SetZunParam gave an undocumented result");
    Require(written != nullptr && written->size() == 1 + 2 + VORLAN_PARAM_DATA_SIZE,
            "SetZunParam wrote no parameter report");
    const sim::Bytes& report = *written;
    Require(report[0] == 0 || report[0] == 2, "parameter report with another report ID");
    Require(report[1] == Clamped(slot) && report[1] < VORLAN_SLOT_COUNT && report[2] == code,
            "parameter report for another slot or code");
    Require(std::equal(report.begin() + 3, report.end(), data.data()),
            "parameter report with other data");
}

void CallGetZunOnce(uint16_t slot) {
    CallerBuffer<int32_t> values(VORLAN_RAW_VALUES_SIZE, kCanary);
    const uint64_t start = sim::NowMs();
    const int32_t result = GetZunOnce(slot, values.data());
    Trace("GetZunOnce(%u) = %d", slot, result);
    RecordCall(Export::kGetZunOnce, result);
    Require(sim::NowMs() - start <= kRediscoveryPauseMs + kReadTimeoutMs,
            "GetZunOnce waited too long");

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
    CallerBuffer<uint8_t> data(VORLAN_RAW_DATA_SIZE, 0);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data.data()[i] = in.Byte();
    }
    const std::size_t writesBefore = sim::Writes().size();
    const int32_t result = SetZunOnce(slot, data.data());
    Trace("SetZunOnce(%u) = %d", slot, result);
    RecordCall(Export::kSetZunOnce, result);
    const sim::Bytes* written = NewWrite(writesBefore);

    if (result == VORLAN_NO_CARD) {
        Require(written == nullptr, "SetZunOnce wrote without a card");
        return;
    }
    Require(result == 1 || result == -1 || result == 0, "SetZunOnce gave an undocumented result");
    Require(written != nullptr && written->size() == 1 + VORLAN_RAW_DATA_SIZE &&
                (*written)[0] == 0 && std::equal(written->begin() + 1, written->end(), data.data()),
            "SetZunOnce wrote another report");
}

// ---- the simulated world ----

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
                result = 1 + 2 + VORLAN_PARAM_DATA_SIZE;
                break;
        }
    }
    return results;
}

void RunOperation(FuzzInput& in, World& world) {
    const uint8_t opcode = in.Byte();
    switch (opcode % 20) {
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
            CallGetZunData(slot, in.Count());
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
                sim::SendReport(card->id, ScriptedReport(in), at);
            }
            break;
        case 12:
            // A burst: one report queued up to 64 times, one step apart.
            if (Card* card = ScriptedCard(in, world)) {
                const std::size_t times = 1 + in.Byte() % 64;
                const uint64_t step = in.Byte() % 8;
                const sim::Bytes report = ScriptedReport(in);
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
        std::fprintf(stderr, "exports fuzzer: simulator fault: %s\n", faults.front().c_str());
        std::abort();
    }
    Require(sim::LiveEnumerations() == 0, "an enumeration list was not freed");
    Require(sim::OpenHandles() <= VORLAN_SLOT_COUNT, "more handles open than slots");
}

}  // namespace

}  // namespace vorlan::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace vorlan::fuzz;
    FuzzInput in({data, size});

    // A fresh simulated hidapi and the library's state as right after
    // loading, as every simulator test starts.
    vorlan::sim::Reset();
    vorlan::State() = vorlan::ProcessState{};

    World world;
    g_lastCall = 0;
    const uint8_t flags = in.Byte();
    std::setlocale(LC_CTYPE, (flags & 1u) != 0 ? "C.UTF-8" : "C");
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
    return 0;
}
