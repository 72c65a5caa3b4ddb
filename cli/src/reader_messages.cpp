/*
 * Turns reader messages into bytes for a pipe and back. The encoder appends a fixed head and the
 * values to a byte vector. The decoder collects chunks cut at any point and hands out a message
 * only when all its bytes are in; start_ marks how far the buffer has been consumed. Call next()
 * until it returns false after each feed(), then check broken(), which stays set once a head makes
 * no sense.
 */
#include "reader_messages.hpp"

#include <cstring>
#include <type_traits>

namespace vorlan::cli {

namespace {

// The head of every message, as it stands in the pipe.
struct WireHead {
    uint32_t event;
    uint32_t slot;
    uint64_t atMicros;
    int32_t result;
    int32_t info[VORLAN_INFO_SIZE];             // NOLINT(modernize-avoid-c-arrays)
    int32_t tailWords[VORLAN_TAIL_WORDS_SIZE];  // NOLINT(modernize-avoid-c-arrays)
    int32_t tailBytes[VORLAN_TAIL_BYTES_SIZE];  // NOLINT(modernize-avoid-c-arrays)
    uint32_t positions;
};
// The head is copied to and from raw bytes with memcpy, which needs this.
static_assert(std::is_trivially_copyable_v<WireHead>);

// More positions than any call can use: a stream that says so is broken.
constexpr uint32_t kMostPositions = VORLAN_DATA_VALUES_MAX;

}  // namespace

void encodeMessage(const ReaderMessage& message, std::vector<std::byte>& out) {
    WireHead head{};
    head.event = static_cast<uint32_t>(message.event);
    head.slot = message.slot;
    head.atMicros = message.atMicros;
    head.result = message.result;
    std::memcpy(head.info, message.info.data(), sizeof head.info);
    std::memcpy(head.tailWords, message.tailWords.data(), sizeof head.tailWords);
    std::memcpy(head.tailBytes, message.tailBytes.data(), sizeof head.tailBytes);
    head.positions = static_cast<uint32_t>(message.values.size());
    // Existing content of out is kept, so several messages can be encoded one after another.
    const std::size_t at = out.size();
    const std::size_t valueBytes = message.values.size() * sizeof(int32_t);
    out.resize(at + sizeof head + valueBytes);
    std::memcpy(out.data() + at, &head, sizeof head);
    if (valueBytes != 0) {
        std::memcpy(out.data() + at + sizeof head, message.values.data(), valueBytes);
    }
}

void MessageDecoder::feed(std::span<const std::byte> bytes) {
    // With everything consumed, the buffer can be emptied without moving a byte.
    if (start_ != 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

bool MessageDecoder::next(ReaderMessage& message) {
    if (broken_ || pending() < sizeof(WireHead)) {
        return false;
    }
    WireHead head{};
    // Copied out rather than read in place: after a message with an odd number of values, the next
    // head may not be aligned for its 64-bit field.
    std::memcpy(&head, buffer_.data() + start_, sizeof head);
    const bool known = head.event >= static_cast<uint32_t>(ReaderEvent::kBlock) &&
                       head.event <= static_cast<uint32_t>(ReaderEvent::kBack);
    // Checked before waiting for the values, so a bad count cannot make the decoder wait for or
    // allocate a huge message. Only blocks may carry values.
    if (!known || head.positions > kMostPositions ||
        (head.event != static_cast<uint32_t>(ReaderEvent::kBlock) && head.positions != 0)) {
        broken_ = true;
        return false;
    }
    const std::size_t valueBytes = std::size_t{head.positions} * sizeof(int32_t);
    // start_ has not moved, so the same head is read again after the next feed().
    if (pending() < sizeof head + valueBytes) {
        return false;
    }
    message.event = static_cast<ReaderEvent>(head.event);
    message.slot = head.slot;
    message.atMicros = head.atMicros;
    message.result = head.result;
    std::memcpy(message.info.data(), head.info, sizeof head.info);
    std::memcpy(message.tailWords.data(), head.tailWords, sizeof head.tailWords);
    std::memcpy(message.tailBytes.data(), head.tailBytes, sizeof head.tailBytes);
    message.values.resize(head.positions);
    if (valueBytes != 0) {
        std::memcpy(message.values.data(), buffer_.data() + start_ + sizeof head, valueBytes);
    }
    start_ += sizeof head + valueBytes;
    // Keep the buffer from growing without end while messages stream in.
    if (start_ > (1U << 20) && start_ * 2 > buffer_.size()) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    return true;
}

}  // namespace vorlan::cli
