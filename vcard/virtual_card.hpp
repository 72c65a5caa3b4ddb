// A card on the kernel's uhid interface: the kernel sees a USB HID device
// with the card's vendor and product IDs, 64-byte input and output reports
// and no report IDs, and hands it to hid-generic and hidraw like a real card.
//
// A pump thread answers the kernel's events: it tracks whether any process
// holds the hidraw node open (the kernel drops input reports until one does)
// and records every output report the host writes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

struct uhid_event;  // <linux/uhid.h>

namespace vcard {

inline constexpr std::uint16_t kVendorId = 0x0482;
inline constexpr std::uint16_t kProductId = 0x5749;

struct CardIdentity {
    std::string name;    // HID name; hidraw hosts list it as the product string
    std::string serial;  // HID uniq; also how the card finds its own hidraw node
};

struct OutputReport {
    std::vector<std::uint8_t> bytes;  // as the host wrote them, report ID byte included
    std::uint8_t type = 0;            // UHID_OUTPUT_REPORT or UHID_FEATURE_REPORT
};

class VirtualCard {
  public:
    // Opens /dev/uhid and starts the pump; the card is not plugged in yet.
    // Throws std::system_error when uhid is not available.
    explicit VirtualCard(CardIdentity identity);
    ~VirtualCard();
    VirtualCard(const VirtualCard&) = delete;
    VirtualCard& operator=(const VirtualCard&) = delete;

    // Creates the HID device and returns once its hidraw node exists.
    // Throws std::runtime_error when the kernel does not bring it up.
    void PlugIn();
    // Removes the HID device; hosts holding the node open see their reads fail.
    void Unplug();
    bool Plugged() const;

    // Sends one input report. False when the card is unplugged or the kernel
    // refused it. A report sent while no host has the node open is dropped.
    bool Send(std::span<const std::uint8_t> report);

    // True while at least one host has the hidraw node open.
    bool IsOpen() const;
    // Number of times a host opened the node while nobody else had it open.
    std::uint64_t Opens() const;
    // Waits until a host has the node open.
    bool WaitOpen(std::chrono::milliseconds limit) const;
    // Waits until the node is opened for more than `openCount` times.
    bool WaitOpened(std::uint64_t openCount, std::chrono::milliseconds limit) const;
    // Waits until no host has the node open.
    bool WaitClosed(std::chrono::milliseconds limit) const;

    // Waits for the oldest output report not yet taken.
    std::optional<OutputReport> WaitOutput(std::chrono::milliseconds limit);
    // Takes every output report received so far.
    std::vector<OutputReport> TakeOutputs();

    // The hidraw node name (for example "hidraw0") while plugged in.
    std::string HidrawNode() const;
    const CardIdentity& Identity() const { return identity_; }

  private:
    void Pump(const std::stop_token& stop);
    void HandleEvent(const ::uhid_event& event);
    bool WriteEvent(const ::uhid_event& event, std::size_t size);
    std::string FindHidrawNode() const;

    CardIdentity identity_;
    int fd_ = -1;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool plugged_ = false;
    bool started_ = false;
    bool open_ = false;
    std::uint64_t opens_ = 0;
    std::string node_;
    std::vector<OutputReport> outputs_;
    std::jthread pump_;
};

}  // namespace vcard
