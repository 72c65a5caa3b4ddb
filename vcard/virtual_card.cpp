/*
 * Emulates a HID card by exchanging events with the kernel over one /dev/uhid descriptor. Callers
 * write create, input and destroy events from their own threads, while the pump thread reads the
 * kernel's events and HandleEvent turns them into state. That state is guarded by mutex_, and
 * changed_ wakes the waiting methods when it moves. PlugIn has to succeed before Send can deliver
 * anything, and it depends on the running pump to learn that the device has started.
 */
#include "virtual_card.hpp"

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace vcard {
namespace {

using namespace std::chrono_literals;

// One vendor-defined application collection with a 64-byte input report and
// a 64-byte output report, no report IDs: the shape of the card's interface.
constexpr std::uint8_t kReportDescriptor[] = {
    0x06, 0x00, 0xFF,  // Usage Page (vendor defined 0xFF00)
    0x09, 0x01,        // Usage (0x01)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x40,        //   Report Count (64)
    0x09, 0x02,        //   Usage (0x02)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x95, 0x40,        //   Report Count (64)
    0x09, 0x03,        //   Usage (0x03)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0xC0,              // End Collection
};

// PlugIn applies this limit twice, once to the start event and once to the hidraw node, so it can
// take about ten seconds to fail.
constexpr auto kAppearLimit = 5s;
// The pump looks at its stop token between polls, so this bounds how long an idle pump holds up
// the destructor.
constexpr int kPumpPollMs = 50;

// Cuts text to capacity - 1 bytes so that the terminating zero fits: a field of 64 bytes holds at
// most 63 characters.
void CopyText(std::uint8_t* field, std::size_t capacity, const std::string& text) {
    const std::size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(field, text.data(), length);
    field[length] = 0;
}

// A file that cannot be opened reads as an empty string, so a device that vanishes during the
// search in FindHidrawNode just does not match.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

VirtualCard::VirtualCard(CardIdentity identity) : identity_(std::move(identity)) {
    // The device lives as long as its uhid descriptor is open. O_CLOEXEC keeps a program started
    // by this process from inheriting the descriptor and holding the card alive.
    fd_ = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "open /dev/uhid");
    }
    pump_ = std::jthread([this](const std::stop_token& stop) { Pump(stop); });
}

VirtualCard::~VirtualCard() {
    if (Plugged()) {
        Unplug();
    }
    pump_.request_stop();
    // The pump polls and reads fd_, so it must have ended before the descriptor is closed. The
    // jthread's own join would come only after this body, which is too late.
    pump_.join();
    ::close(fd_);
}

void VirtualCard::PlugIn() {
    uhid_event event{};
    event.type = UHID_CREATE2;
    uhid_create2_req& create = event.u.create2;
    CopyText(create.name, sizeof create.name, identity_.name);
    CopyText(create.phys, sizeof create.phys, "vcard/" + identity_.serial);
    CopyText(create.uniq, sizeof create.uniq, identity_.serial);
    create.rd_size = sizeof kReportDescriptor;
    std::memcpy(create.rd_data, kReportDescriptor, sizeof kReportDescriptor);
    create.bus = BUS_USB;
    create.vendor = kVendorId;
    create.product = kProductId;
    create.version = 0x0100;
    {
        // Cleared before the create event is written, because the pump may see UHID_START right
        // after it. Clearing later could wipe out that start and let the wait below time out.
        std::lock_guard lock(mutex_);
        started_ = false;
    }
    if (!WriteEvent(event, sizeof event)) {
        throw std::runtime_error("uhid refused to create the card");
    }
    {
        std::unique_lock lock(mutex_);
        // Set before the wait, so that if PlugIn throws from here on, the destructor still finds
        // the card plugged and removes the device.
        plugged_ = true;
        if (!changed_.wait_for(lock, kAppearLimit, [this] { return started_; })) {
            throw std::runtime_error("the kernel did not start the card (is hid-generic loaded?)");
        }
    }
    // The kernel starts the device before hidraw attaches to it, and the
    // creation itself runs in a kernel worker: wait for the node to show up.
    const auto deadline = std::chrono::steady_clock::now() + kAppearLimit;
    for (;;) {
        const std::string node = FindHidrawNode();
        // The sysfs entry and the /dev node are separate things and may appear at different
        // moments, so both are checked before the name is published.
        if (!node.empty() && std::filesystem::exists("/dev/" + node)) {
            std::lock_guard lock(mutex_);
            node_ = node;
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("no hidraw node appeared for the card");
        }
        std::this_thread::sleep_for(5ms);
    }
}

void VirtualCard::Unplug() {
    uhid_event event{};
    event.type = UHID_DESTROY;
    // A destroy event has no payload, so its type alone is enough.
    WriteEvent(event, sizeof event.type);
    std::lock_guard lock(mutex_);
    // The state is reset here without waiting for the kernel's stop event, and the notification
    // releases callers of WaitClosed. opens_ and outputs_ are kept across an unplug.
    plugged_ = false;
    started_ = false;
    open_ = false;
    node_.clear();
    changed_.notify_all();
}

bool VirtualCard::Plugged() const {
    std::lock_guard lock(mutex_);
    return plugged_;
}

bool VirtualCard::Send(std::span<const std::uint8_t> report) {
    // Plugged releases mutex_ before the write. If the card is unplugged in between, the kernel
    // refuses the event and the result is still false.
    if (!Plugged() || report.size() > UHID_DATA_MAX) {
        return false;
    }
    // Left uninitialised, since each byte that gets written is set below: a 64-byte report sends 4
    // bytes of type, 2 of size and 64 of data, 70 in all.
    uhid_event event;
    event.type = UHID_INPUT2;
    event.u.input2.size = static_cast<std::uint16_t>(report.size());
    std::memcpy(event.u.input2.data, report.data(), report.size());
    // The kernel zero-extends a short event, so only the used part is written.
    return WriteEvent(event, offsetof(uhid_event, u.input2.data) + report.size());
}

bool VirtualCard::IsOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::uint64_t VirtualCard::Opens() const {
    std::lock_guard lock(mutex_);
    return opens_;
}

bool VirtualCard::WaitOpen(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return open_; });
}

// With a count taken earlier from Opens, this also notices a host that opened the node and closed
// it again before the wait began, which WaitOpen would miss.
bool VirtualCard::WaitOpened(std::uint64_t openCount, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return opens_ > openCount; });
}

bool VirtualCard::WaitClosed(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return !open_; });
}

std::optional<OutputReport> VirtualCard::WaitOutput(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The test and the removal happen under one lock, so with several waiting threads each report
    // goes to a single caller.
    if (!changed_.wait_for(lock, limit, [&] { return !outputs_.empty(); })) {
        return std::nullopt;
    }
    OutputReport oldest = std::move(outputs_.front());
    outputs_.erase(outputs_.begin());
    return oldest;
}

std::vector<OutputReport> VirtualCard::TakeOutputs() {
    std::lock_guard lock(mutex_);
    return std::exchange(outputs_, {});
}

std::string VirtualCard::HidrawNode() const {
    std::lock_guard lock(mutex_);
    return node_;
}

void VirtualCard::Pump(const std::stop_token& stop) {
    auto event = std::make_unique<uhid_event>();
    while (!stop.stop_requested()) {
        pollfd waiting{.fd = fd_, .events = POLLIN, .revents = 0};
        // A time-out gives 0 and an interrupted poll gives -1; both go round again to check the
        // stop token.
        if (::poll(&waiting, 1, kPumpPollMs) <= 0) {
            continue;
        }
        // Clears the previous event, so its fields cannot show through if the read brings fewer
        // bytes.
        std::memset(event.get(), 0, sizeof(uhid_event));
        if (::read(fd_, event.get(), sizeof(uhid_event)) > 0) {
            HandleEvent(*event);
        }
    }
}

// Runs on the pump thread. Cases that change state break out, which releases the lock before the
// common notify_all at the end; cases that only answer the kernel or ignore the event return
// directly.
void VirtualCard::HandleEvent(const uhid_event& event) {
    switch (event.type) {
        case UHID_START: {
            std::lock_guard lock(mutex_);
            started_ = true;
            break;
        }
        case UHID_STOP: {
            std::lock_guard lock(mutex_);
            started_ = false;
            open_ = false;
            break;
        }
        case UHID_OPEN: {
            std::lock_guard lock(mutex_);
            open_ = true;
            ++opens_;
            break;
        }
        case UHID_CLOSE: {
            std::lock_guard lock(mutex_);
            open_ = false;
            break;
        }
        case UHID_OUTPUT: {
            const uhid_output_req& output = event.u.output;
            // The bytes are copied out because the pump reuses its event buffer for the next read.
            // The copy is made before mutex_ is taken, which keeps the locked part short.
            OutputReport received{
                .bytes = std::vector<std::uint8_t>(output.data, output.data + output.size),
                .type = output.rtype};
            std::lock_guard lock(mutex_);
            outputs_.push_back(std::move(received));
            break;
        }
        case UHID_GET_REPORT: {
            // The card has no feature reports: refuse, so the host does not
            // wait for the kernel's own time-out.
            uhid_event reply{};
            reply.type = UHID_GET_REPORT_REPLY;
            // The kernel matches a reply to the waiting request by this id, so it must be echoed
            // unchanged.
            reply.u.get_report_reply.id = event.u.get_report.id;
            reply.u.get_report_reply.err = EIO;
            WriteEvent(reply, sizeof reply);
            return;
        }
        // Refused in the same way as a get request. The data is not added to outputs_, so
        // WaitOutput and TakeOutputs do not show it.
        case UHID_SET_REPORT: {
            uhid_event reply{};
            reply.type = UHID_SET_REPORT_REPLY;
            reply.u.set_report_reply.id = event.u.set_report.id;
            reply.u.set_report_reply.err = EIO;
            WriteEvent(reply, sizeof reply);
            return;
        }
        default:
            return;
    }
    changed_.notify_all();
}

// Called without mutex_ from both the pump and the callers' threads. One write carries one whole
// event, so a short count is treated as a failure just like an error.
bool VirtualCard::WriteEvent(const uhid_event& event, std::size_t size) {
    const ssize_t written = ::write(fd_, &event, size);
    return written == static_cast<ssize_t>(size);
}

// hidraw's class entries point at their HID device, whose uevent carries the
// uniq string the card was created with.
std::string VirtualCard::FindHidrawNode() const {
    namespace fs = std::filesystem;
    // With the error code, a missing class directory gives an empty loop instead of an exception;
    // PlugIn then sees no name and tries again.
    std::error_code error;
    // The closing newline makes the whole serial match: without it, a search for A1 would also
    // accept a card with serial A12.
    const std::string wanted = "HID_UNIQ=" + identity_.serial + "\n";
    for (const fs::directory_entry& entry : fs::directory_iterator("/sys/class/hidraw", error)) {
        if (ReadFile(entry.path() / "device" / "uevent").find(wanted) != std::string::npos) {
            return entry.path().filename().string();
        }
    }
    return {};
}

}  // namespace vcard
