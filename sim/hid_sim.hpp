// A simulated hidapi on a virtual clock.
//
// The library's own sources are built a second time against this file's
// implementation of hidapi's functions and of the platform pause, so tests
// drive the real library code against scripted cards: reports that arrive
// at a given virtual time, read and write failures, unplugging, open
// failures and any number of devices. Nothing here sleeps: a read that waits
// and the library's pause move the virtual clock.
//
// Misuse that real hidapi would punish (closing a handle twice, using a
// closed handle, leaking an enumeration list) is recorded as a fault that
// tests check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vorlan.h"

namespace vorlan::sim {

using Bytes = std::vector<uint8_t>;
using CardId = std::size_t;

inline constexpr uint16_t kCardVendorId = VORLAN_VENDOR_ID;
inline constexpr uint16_t kCardProductId = VORLAN_PRODUCT_ID;

struct CardDescription {
    std::string path;
    // std::nullopt gives a null string in the enumeration list.
    std::optional<std::wstring> manufacturer = L"";
    std::optional<std::wstring> product = L"";
    uint16_t vendorId = kCardVendorId;
    uint16_t productId = kCardProductId;
    // std::nullopt: no serial number (a null string in the enumeration list,
    // and hid_get_serial_number_string fails).
    std::optional<std::wstring> serialNumber = std::nullopt;
};

struct WrittenReport {
    CardId card;
    Bytes bytes;
};

// Forgets every card, handle, write and fault, and sets the clock to 0.
void Reset();

// Adds a device to the end of the enumeration list, plugged in.
CardId AddCard(CardDescription description);
// Adds a card of the right make with the path "/dev/hidraw<n>" and the
// given names.
CardId AddCard(const std::wstring& manufacturer = L"Vorlan", const std::wstring& product = L"Card");

// An unplugged card is not enumerated, cannot be opened, and every read and
// write on a handle of it fails.
void Unplug(CardId card);
void Plug(CardId card);

// While set, every read (or write) on a handle of this card fails with -1,
// as on a card whose transfers the host controller refuses.
void SetReadsFail(CardId card, bool fail);
void SetWritesFail(CardId card, bool fail);

void SetInitFails(bool fails);
// The next `count` opens of this card fail even while it is plugged in.
void FailOpens(CardId card, int count);

// Queues an input report as the card sends it. With a leading 0 (the
// report-ID byte of a card without report IDs) that byte is dropped on
// reading, any other first byte is kept: hidapi's contract, and what its
// Windows backend does. Linux hidraw hands over the bytes of a card without
// report IDs unchanged, a first 0 included, and drops reports shorter than
// the card's report size; the library copies whatever arrives, so both
// forms are covered by scripting the bytes as hidapi would deliver them.
// The report arrives at `atMs` of virtual time, or at once. Reports of one card arrive in the order
// queued.
void SendReport(CardId card, Bytes report, std::optional<uint64_t> atMs = std::nullopt);
// Queues a report as SendReport does, copying the bytes into storage kept
// from a report already read: a card that streams from an input source for
// hours allocates nothing per report.
void SendReportBytes(CardId card, std::span<const uint8_t> report, uint64_t atMs);
// Queues a read that completes with an error.
void SendReadError(CardId card, std::optional<uint64_t> atMs = std::nullopt);
// Reports queued and not read yet.
std::size_t PendingInput(CardId card);

// A card that produces its input as it goes instead of from a script: when
// a read finds nothing queued for the card, the source is called with the
// card, the read's length and the virtual time, and may queue reports with
// SendReport before the read looks again.
using InputSource = std::function<void(CardId card, std::size_t readLength, uint64_t nowMs)>;
void SetInputSource(CardId card, InputSource source);

// Called whenever the virtual clock moves forward, with the old and the new
// time; lets a host of the simulator pace the clock to the wall clock.
using ClockListener = std::function<void(uint64_t fromMs, uint64_t toMs)>;
void SetClockListener(ClockListener listener);
// Moves the virtual clock forward to `ms` without calling the listener: for
// time that has already passed on the host's own clock.
void CatchUpClock(uint64_t ms);

// Called at the start of every simulated hidapi call and of the library's
// pause, before it looks at any card: lets a host of the simulator bring the
// clock up to the wall clock and change its cards on a schedule (unplug,
// plug back, add) so that the call sees them as they are at that moment.
using EntryListener = std::function<void()>;
void SetEntryListener(EntryListener listener);

// For long-running hosts of the simulator: reuse closed handles once the
// pool is used up (stale handles are then no longer always recognised),
// and keep no record of written reports.
void SetLongRunning(bool longRunning);

// The results of the next writes to this card, in order: a value below the
// report length is returned as it stands (-1, 0, ...); writes beyond the
// script return the full length.
void ScriptWriteResults(CardId card, std::vector<int> results);
// Every report handed to hid_write, in order, whatever its result.
const std::vector<WrittenReport>& Writes();

// Virtual time in milliseconds, and the library's pauses: the latest
// kPauseHistory of them, in order, and how many there were in all.
inline constexpr std::size_t kPauseHistory = 64;
uint64_t NowMs();
const std::vector<uint32_t>& Pauses();
uint64_t PauseCount();

int OpenHandles();
int OpenHandles(CardId card);
int TotalOpens();
// How often this card was opened, and the virtual time of its latest open.
int TotalOpens(CardId card);
uint64_t LastOpenMs(CardId card);
int EnumerationCalls();
int LiveEnumerations();
int ReadCalls();
// The time-out of the last read, in milliseconds.
int LastReadTimeoutMs();

// Misuse seen since the last Reset, one text per event.
const std::vector<std::string>& Faults();

}  // namespace vorlan::sim
