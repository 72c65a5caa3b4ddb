// What a card's reader process tells the tool over its pipe: each block as
// the library gave it, and when the card was lost and found again.
//
// A message is a head of fixed size, then for a block its values. Both ends
// are the same program on the same machine, so the numbers go in the
// machine's own byte order. Times are microseconds on the steady clock,
// which all processes of a machine share.
#ifndef VORLAN_CLI_READER_MESSAGES_HPP
#define VORLAN_CLI_READER_MESSAGES_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vorlan.h"

namespace vorlan::cli {

enum class ReaderEvent : uint32_t {
    kBlock = 1,  // one GetZunData call
    kLost = 2,   // the card is gone: it could not be opened again
    kBack = 3,   // the card is open again, in slot
};

struct ReaderMessage {
    ReaderEvent event = ReaderEvent::kBlock;
    uint32_t slot = 0;
    uint64_t atMicros = 0;  // when the call returned, or the card was lost or back
    int32_t result = 0;
    std::array<int32_t, VORLAN_INFO_SIZE> info{};
    std::array<int32_t, VORLAN_TAIL_WORDS_SIZE> tailWords{};
    std::array<int32_t, VORLAN_TAIL_BYTES_SIZE> tailBytes{};
    // Every position the call used; VORLAN_VALUE_UNWRITTEN where none.
    std::vector<int32_t> values;
};

// Appends the message's bytes to out.
void encodeMessage(const ReaderMessage& message, std::vector<std::byte>& out);

// Takes a reader's bytes as they come and gives back whole messages.
class MessageDecoder {
  public:
    void feed(std::span<const std::byte> bytes);
    // The next whole message, when one is in. False otherwise; a message
    // that cannot be one (a broken stream) sets broken().
    bool next(ReaderMessage& message);
    [[nodiscard]] bool broken() const { return broken_; }
    // Bytes of a message not yet whole.
    [[nodiscard]] std::size_t pending() const { return buffer_.size() - start_; }

  private:
    std::vector<std::byte> buffer_;
    std::size_t start_ = 0;
    bool broken_ = false;
};

}  // namespace vorlan::cli

#endif
