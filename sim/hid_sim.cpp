/*
 * Implements hidapi's C functions and the platform pause on top of one process-wide World, so that
 * the calls act on scripted cards. A CardId is an index into World::cards, and a handle is a slot
 * of g_handles that stores such an index. The enumerate and open functions search the card table;
 * reads, writes and closes go from handle back to card through CardOf, which records a fault for a
 * handle that is unknown or closed. Time is the counter nowMs, moved forward by pauses, by reads
 * that wait and by CatchUpClock. The shared state has no lock, so calls must not overlap between
 * threads.
 */
#include "hid_sim.hpp"

#include <hidapi.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/pause.hpp"

namespace vorlan::sim {

namespace {

// One result waiting for a reader: a report or, with readError set, a read that returns -1. atMs
// is absolute virtual time, and a value at or before the present means the event is due at once.
struct InputEvent {
    uint64_t atMs;
    bool readError;
    Bytes report;
};

struct Card {
    CardDescription description;
    bool plugged = true;
    bool readsFail = false;
    bool writesFail = false;
    int failingOpens = 0;
    int opens = 0;
    uint64_t lastOpenMs = 0;
    // Entries before nextInput have been read but stay in place until a read refills the queue
    // from the source. nextInput never passes input.size(), which PendingInput relies on for its
    // subtraction.
    std::vector<InputEvent> input;
    std::size_t nextInput = 0;
    std::vector<int> writeResults;
    std::size_t nextWriteResult = 0;
    InputSource source;
    Bytes spareReport;  // the storage of a report already read, for reuse
};

// Reset replaces the whole object with a fresh one, so a member added here needs a default value
// that suits the start of a test. The handles live outside it and are cleared separately.
struct World {
    std::vector<Card> cards;
    std::vector<WrittenReport> writes;
    // The latest pauses only: a long-running host pauses before every
    // search, for as long as it runs.
    std::vector<uint32_t> pauses;
    uint64_t pauseCount = 0;
    std::vector<std::string> faults;
    uint64_t nowMs = 0;
    bool initFails = false;
    int totalOpens = 0;
    int enumerationCalls = 0;
    // Lists handed out and not yet freed. An enumeration that finds nothing returns null and is
    // not counted, because freeing null does not count either.
    int liveEnumerations = 0;
    int readCalls = 0;
    int lastReadTimeoutMs = 0;
    ClockListener clockListener;
    EntryListener entryListener;
    bool longRunning = false;
};

World& TheWorld() {
    static World world;
    return world;
}

// Every hidapi call and pause starts here.
void Enter() {
    const World& world = TheWorld();
    // The listener may add cards, which can move the elements of World::cards. Callers therefore
    // run Enter before they take a pointer or reference to a card.
    if (world.entryListener) {
        world.entryListener();
    }
}

void Fault(std::string text) {
    TheWorld().faults.push_back(std::move(text));
}

void AdvanceClockTo(uint64_t ms) {
    World& world = TheWorld();
    // The clock never runs backwards: with nowMs at 50, a target of 20 changes nothing and the
    // listener is not called.
    if (ms <= world.nowMs) {
        return;
    }
    const uint64_t from = world.nowMs;
    // Set before the listener runs, so that NowMs already gives the new time inside it.
    world.nowMs = ms;
    if (world.clockListener) {
        world.clockListener(from, ms);
    }
}

}  // namespace

}  // namespace vorlan::sim

// hidapi leaves its device type opaque; the simulator's handles live in a
// fixed pool that is never reused before a Reset, so a stale handle is
// always recognised.
struct hid_device_ {
    // An index and not a pointer, because adding a card can move the elements of World::cards.
    vorlan::sim::CardId card = 0;
    bool open = false;
};

namespace vorlan::sim {

namespace {

constexpr std::size_t kHandlePool = 4096;
// Static storage keeps the address of each slot fixed, so CardOf can check a handle by its address
// alone. Slots from g_handlesUsed on have not been given out since the last Reset.
std::array<hid_device_, kHandlePool> g_handles{};
std::size_t g_handlesUsed = 0;

// Turns a handle into its card, or records a fault that names the operation and returns null. It
// does not test whether the card is plugged in: that is left to the callers, so a handle of an
// unplugged card can still be closed. The pointer holds only until a card is added or Reset runs.
Card* CardOf(hid_device* device, const char* operation) {
    const auto* first = g_handles.data();
    if (device == nullptr || device < first || device >= first + g_handlesUsed) {
        Fault(std::string(operation) + " on a handle hid_open_path never gave");
        return nullptr;
    }
    if (!device->open) {
        Fault(std::string(operation) + " on a closed handle");
        return nullptr;
    }
    return &TheWorld().cards[device->card];
}

wchar_t* CopyWide(const std::optional<std::wstring>& text) {
    if (!text) {
        return nullptr;
    }
    // Allocated with malloc because hid_free_enumeration releases it with free. The extra element
    // holds the terminator: "ab" takes three.
    auto* copy = static_cast<wchar_t*>(std::malloc((text->size() + 1) * sizeof(wchar_t)));
    std::wmemcpy(copy, text->c_str(), text->size() + 1);
    return copy;
}

char* CopyNarrow(const std::string& text) {
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

hid_device* OpenCard(CardId id) {
    World& world = TheWorld();
    Card& card = world.cards[id];
    // Tested before failingOpens, so that opening an unplugged card does not use up one of its
    // scripted failures.
    if (!card.plugged) {
        return nullptr;
    }
    if (card.failingOpens > 0) {
        --card.failingOpens;
        return nullptr;
    }
    hid_device* device = nullptr;
    // Slots are given out in order and a closed one is passed over, which lets CardOf report its
    // later use. Only a long-running host searches for closed slots, and only after all 4096 have
    // been used.
    if (g_handlesUsed < kHandlePool) {
        device = &g_handles[g_handlesUsed++];
    } else if (world.longRunning) {
        auto closed = std::find_if(g_handles.begin(), g_handles.end(),
                                   [](const hid_device_& h) { return !h.open; });
        device = closed != g_handles.end() ? &*closed : nullptr;
    }
    if (device == nullptr) {
        Fault("handle pool exhausted");
        return nullptr;
    }
    device->card = id;
    device->open = true;
    ++world.totalOpens;
    ++card.opens;
    card.lastOpenMs = world.nowMs;
    return device;
}

}  // namespace

void Reset() {
    // This also drops the listeners and the long-running setting, so a host has to set them again.
    // Handles from before fail CardOf's range check, since no slot counts as used.
    TheWorld() = World{};
    g_handles = {};
    g_handlesUsed = 0;
}

CardId AddCard(CardDescription description) {
    auto& cards = TheWorld().cards;
    Card card;
    card.description = std::move(description);
    cards.push_back(std::move(card));
    return cards.size() - 1;
}

CardId AddCard(const std::wstring& manufacturer, const std::wstring& product) {
    // Taken before the card is added, so the number in the path equals the new card's id: the
    // first card gets "/dev/hidraw0".
    const std::size_t n = TheWorld().cards.size();
    return AddCard(CardDescription{"/dev/hidraw" + std::to_string(n), manufacturer, product});
}

void Unplug(CardId card) {
    // Open handles and queued input are left alone, so after Plug the same handles work again. An
    // unknown id makes at() throw, here and in the setters below.
    TheWorld().cards.at(card).plugged = false;
}
void Plug(CardId card) {
    TheWorld().cards.at(card).plugged = true;
}
void SetReadsFail(CardId card, bool fail) {
    TheWorld().cards.at(card).readsFail = fail;
}
void SetWritesFail(CardId card, bool fail) {
    TheWorld().cards.at(card).writesFail = fail;
}
void SetInitFails(bool fails) {
    TheWorld().initFails = fails;
}
void FailOpens(CardId card, int count) {
    TheWorld().cards.at(card).failingOpens = count;
}

void SendReport(CardId card, Bytes report, std::optional<uint64_t> atMs) {
    TheWorld().cards.at(card).input.push_back(
        InputEvent{atMs.value_or(0), false, std::move(report)});
}

void SendReportBytes(CardId card, std::span<const uint8_t> report, uint64_t atMs) {
    Card& c = TheWorld().cards.at(card);
    // The move leaves spareReport empty, so only the first report queued after a refill reuses the
    // old storage; further ones allocate their own.
    Bytes bytes = std::move(c.spareReport);
    bytes.assign(report.begin(), report.end());
    c.input.push_back(InputEvent{atMs, false, std::move(bytes)});
}

void SendReadError(CardId card, std::optional<uint64_t> atMs) {
    TheWorld().cards.at(card).input.push_back(InputEvent{atMs.value_or(0), true, {}});
}

std::size_t PendingInput(CardId card) {
    const Card& c = TheWorld().cards.at(card);
    return c.input.size() - c.nextInput;
}

void SetInputSource(CardId card, InputSource source) {
    TheWorld().cards.at(card).source = std::move(source);
}

void SetClockListener(ClockListener listener) {
    TheWorld().clockListener = std::move(listener);
}

void CatchUpClock(uint64_t ms) {
    World& world = TheWorld();
    world.nowMs = std::max(world.nowMs, ms);
}

void SetEntryListener(EntryListener listener) {
    TheWorld().entryListener = std::move(listener);
}

void SetLongRunning(bool longRunning) {
    TheWorld().longRunning = longRunning;
}

void ScriptWriteResults(CardId card, std::vector<int> results) {
    Card& c = TheWorld().cards.at(card);
    c.writeResults = std::move(results);
    // A new script replaces what was left of the old one and starts at its first entry.
    c.nextWriteResult = 0;
}

const std::vector<WrittenReport>& Writes() {
    return TheWorld().writes;
}
uint64_t NowMs() {
    return TheWorld().nowMs;
}
const std::vector<uint32_t>& Pauses() {
    return TheWorld().pauses;
}
uint64_t PauseCount() {
    return TheWorld().pauseCount;
}

int OpenHandles() {
    return static_cast<int>(std::count_if(g_handles.begin(), g_handles.begin() + g_handlesUsed,
                                          [](const hid_device_& h) { return h.open; }));
}

int OpenHandles(CardId card) {
    return static_cast<int>(
        std::count_if(g_handles.begin(), g_handles.begin() + g_handlesUsed,
                      [card](const hid_device_& h) { return h.open && h.card == card; }));
}

int TotalOpens() {
    return TheWorld().totalOpens;
}
int TotalOpens(CardId card) {
    return TheWorld().cards.at(card).opens;
}
uint64_t LastOpenMs(CardId card) {
    // Zero for a card never opened as well as for one opened at time 0; TotalOpens tells the two
    // apart.
    return TheWorld().cards.at(card).lastOpenMs;
}
int EnumerationCalls() {
    return TheWorld().enumerationCalls;
}
int LiveEnumerations() {
    return TheWorld().liveEnumerations;
}
int ReadCalls() {
    return TheWorld().readCalls;
}
int LastReadTimeoutMs() {
    return TheWorld().lastReadTimeoutMs;
}
const std::vector<std::string>& Faults() {
    return TheWorld().faults;
}

}  // namespace vorlan::sim

// The platform pause of the test build moves the virtual clock.
void vorlan::platform::PauseMilliseconds(uint32_t milliseconds) {
    vorlan::sim::Enter();
    auto& world = vorlan::sim::TheWorld();
    // Dropping the oldest entry first keeps the record at kPauseHistory at most, while pauseCount
    // goes on counting.
    if (world.pauses.size() == vorlan::sim::kPauseHistory) {
        world.pauses.erase(world.pauses.begin());
    }
    world.pauses.push_back(milliseconds);
    ++world.pauseCount;
    // nowMs is read after Enter, so the pause starts from the time the entry listener set. If the
    // clock is at 100 and the listener catches up to 130, a pause of 20 ends at 150.
    vorlan::sim::AdvanceClockTo(world.nowMs + milliseconds);
}

using vorlan::sim::Card;
using vorlan::sim::TheWorld;

extern "C" {

int HID_API_EXPORT HID_API_CALL hid_init(void) {
    vorlan::sim::Enter();
    return TheWorld().initFails ? -1 : 0;
}

int HID_API_EXPORT HID_API_CALL hid_exit(void) {
    return 0;
}

struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_enumerate(unsigned short vendorId,
                                                                  unsigned short productId) {
    vorlan::sim::Enter();
    auto& world = TheWorld();
    ++world.enumerationCalls;
    hid_device_info* head = nullptr;
    // tail points at the link to fill next: head at first, then the next field of the last node.
    // This keeps the cards in the order they were added.
    hid_device_info** tail = &head;
    for (const Card& card : world.cards) {
        const auto& description = card.description;
        // A vendor or product id of 0 matches any card, as in hidapi.
        if (!card.plugged || (vendorId != 0 && description.vendorId != vendorId) ||
            (productId != 0 && description.productId != productId)) {
            continue;
        }
        // Zeroed memory ends the list, since the last node's next stays null, and leaves the
        // fields not set below at zero.
        auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
        info->path = vorlan::sim::CopyNarrow(description.path);
        info->vendor_id = description.vendorId;
        info->product_id = description.productId;
        info->manufacturer_string = vorlan::sim::CopyWide(description.manufacturer);
        info->product_string = vorlan::sim::CopyWide(description.product);
        info->serial_number = vorlan::sim::CopyWide(description.serialNumber);
        info->interface_number = -1;
        *tail = info;
        tail = &info->next;
    }
    if (head != nullptr) {
        ++world.liveEnumerations;
    }
    return head;
}

void HID_API_EXPORT HID_API_CALL hid_free_enumeration(struct hid_device_info* devs) {
    if (devs != nullptr) {
        --TheWorld().liveEnumerations;
    }
    while (devs != nullptr) {
        // Read before the node is freed, because devs->next is gone afterwards.
        hid_device_info* next = devs->next;
        std::free(devs->path);
        std::free(devs->serial_number);
        std::free(devs->manufacturer_string);
        std::free(devs->product_string);
        std::free(devs);
        devs = next;
    }
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open_path(const char* path) {
    vorlan::sim::Enter();
    auto& cards = TheWorld().cards;
    for (vorlan::sim::CardId id = 0; id < cards.size(); ++id) {
        // The first card with this path decides the result, even if its open fails, so cards need
        // distinct paths.
        if (path != nullptr && cards[id].description.path == path) {
            return vorlan::sim::OpenCard(id);
        }
    }
    return nullptr;
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open(unsigned short vendorId, unsigned short productId,
                                                 const wchar_t* serialNumber) {
    vorlan::sim::Enter();
    auto& cards = TheWorld().cards;
    for (vorlan::sim::CardId id = 0; id < cards.size(); ++id) {
        const auto& description = cards[id].description;
        // Without a serial number the first card of the make, as hidapi does.
        const bool serialMatches =
            serialNumber == nullptr ||
            (description.serialNumber && *description.serialNumber == serialNumber);
        // An unplugged card is passed over in favour of a later match, but a plugged card whose
        // open fails ends the search with null.
        if (cards[id].plugged && description.vendorId == vendorId &&
            description.productId == productId && serialMatches) {
            return vorlan::sim::OpenCard(id);
        }
    }
    return nullptr;
}

void HID_API_EXPORT HID_API_CALL hid_close(hid_device* dev) {
    if (vorlan::sim::CardOf(dev, "hid_close") != nullptr) {
        dev->open = false;
    }
}

int HID_API_EXPORT HID_API_CALL hid_write(hid_device* dev, const unsigned char* data,
                                          size_t length) {
    vorlan::sim::Enter();
    Card* card = vorlan::sim::CardOf(dev, "hid_write");
    if (card == nullptr) {
        return -1;
    }
    auto& world = TheWorld();
    if (!world.longRunning) {
        // Recorded before the failure tests below, so that writes that fail are listed too.
        world.writes.push_back({dev->card, vorlan::sim::Bytes(data, data + length)});
    }
    if (!card->plugged || card->writesFail) {
        return -1;
    }
    // Writes refused above do not use up the script. With results {3, 0} and reports of 64 bytes,
    // successive writes return 3, 0 and then 64.
    if (card->nextWriteResult < card->writeResults.size()) {
        return card->writeResults[card->nextWriteResult++];
    }
    return static_cast<int>(length);
}

int HID_API_EXPORT HID_API_CALL hid_read_timeout(hid_device* dev, unsigned char* data,
                                                 size_t length, int milliseconds) {
    vorlan::sim::Enter();
    Card* card = vorlan::sim::CardOf(dev, "hid_read_timeout");
    auto& world = TheWorld();
    ++world.readCalls;
    world.lastReadTimeoutMs = milliseconds;
    // A read that fails here takes nothing from the queue and does not move the clock.
    if (card == nullptr || !card->plugged || card->readsFail) {
        return -1;
    }
    if (card->nextInput == card->input.size() && card->source) {
        // Everything scripted so far is read: start the queue afresh so a
        // card that streams for hours does not grow it.
        if (!card->input.empty()) {
            // Has to come before clear(), which would destroy the report along with its storage.
            card->spareReport = std::move(card->input.front().report);
        }
        card->input.clear();
        card->nextInput = 0;
        // The source must not add cards, because card points into World::cards and is used again
        // below. If it queues nothing, the read goes on as for an empty queue.
        card->source(dev->card, length, world.nowMs);
    }
    if (card->nextInput == card->input.size()) {
        // A negative time-out waits without limit, and no passing of virtual time would bring a
        // report, so this is recorded as a fault instead of hanging the test.
        if (milliseconds < 0) {
            vorlan::sim::Fault("blocking read on a card with nothing queued");
            return -1;
        }
        vorlan::sim::AdvanceClockTo(world.nowMs + static_cast<uint64_t>(milliseconds));
        return 0;
    }
    const auto& event = card->input[card->nextInput];
    // With the clock at 100 and a time-out of 50, an event at 150 is delivered. One at 151 stays
    // queued, and the read returns 0 with the clock at 150. A negative time-out waits for the
    // event however late it is.
    if (milliseconds >= 0 && event.atMs > world.nowMs + static_cast<uint64_t>(milliseconds)) {
        vorlan::sim::AdvanceClockTo(world.nowMs + static_cast<uint64_t>(milliseconds));
        return 0;
    }
    vorlan::sim::AdvanceClockTo(event.atMs);
    // Moved on before the error test, so a queued error fails one read and not those after it.
    ++card->nextInput;
    if (event.readError) {
        return -1;
    }
    std::size_t skip = 0;
    if (!event.report.empty() && event.report[0] == 0) {
        skip = 1;  // the report-ID byte of a card without report IDs
    }
    // A report of 65 bytes with a leading 0 fills a 64-byte buffer exactly. With a length of 32
    // the first 32 bytes after the 0 are copied and the rest is lost, since the event is already
    // used up.
    const std::size_t copied = std::min(event.report.size() - skip, length);
    std::copy_n(event.report.begin() + static_cast<std::ptrdiff_t>(skip), copied, data);
    return static_cast<int>(copied);
}

int HID_API_EXPORT HID_API_CALL hid_read(hid_device* dev, unsigned char* data, size_t length) {
    // A time-out of -1 makes the clock jump straight to the next queued event.
    return hid_read_timeout(dev, data, length, -1);
}

int HID_API_EXPORT HID_API_CALL hid_set_nonblocking(hid_device* dev, int /*nonblock*/) {
    return vorlan::sim::CardOf(dev, "hid_set_nonblocking") != nullptr ? 0 : -1;
}

int HID_API_EXPORT HID_API_CALL hid_send_feature_report(hid_device* /*dev*/,
                                                        const unsigned char* /*data*/,
                                                        size_t /*length*/) {
    return -1;
}

int HID_API_EXPORT HID_API_CALL hid_get_feature_report(hid_device* /*dev*/, unsigned char* /*data*/,
                                                       size_t /*length*/) {
    return -1;
}

int HID_API_EXPORT_CALL hid_get_manufacturer_string(hid_device* /*dev*/, wchar_t* /*string*/,
                                                    size_t /*maxlen*/) {
    return -1;
}

int HID_API_EXPORT_CALL hid_get_product_string(hid_device* /*dev*/, wchar_t* /*string*/,
                                               size_t /*maxlen*/) {
    return -1;
}

int HID_API_EXPORT_CALL hid_get_serial_number_string(hid_device* dev, wchar_t* string,
                                                     size_t maxlen) {
    const Card* card = vorlan::sim::CardOf(dev, "hid_get_serial_number_string");
    if (card == nullptr || !card->plugged || !card->description.serialNumber || string == nullptr ||
        maxlen == 0) {
        return -1;
    }
    // As hidapi does: as much as fits, always terminated.
    const std::wstring& serial = *card->description.serialNumber;
    // One place is kept for the terminator: with maxlen 4, the serial "12345" gives "123". The
    // test for maxlen 0 above keeps this subtraction from wrapping round.
    const std::size_t copied = std::min(serial.size(), maxlen - 1);
    std::wmemcpy(string, serial.c_str(), copied);
    string[copied] = L'\0';
    return 0;
}

int HID_API_EXPORT_CALL hid_get_indexed_string(hid_device* /*dev*/, int /*string_index*/,
                                               wchar_t* /*string*/, size_t /*maxlen*/) {
    return -1;
}

HID_API_EXPORT const wchar_t* HID_API_CALL hid_error(hid_device* /*dev*/) {
    return nullptr;
}

}  // extern "C"
