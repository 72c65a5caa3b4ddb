// A growing byte buffer that numbers are formatted straight into: a row is
// written at its end through a raw pointer, with no zero-filling and no
// temporary strings.
#ifndef VORLAN_CLI_ROW_BUFFER_HPP
#define VORLAN_CLI_ROW_BUFFER_HPP

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace vorlan::cli {

class RowBuffer {
  public:
    // Room for at least n more bytes; returns where they start. The bytes
    // count once commit() is given the end of what was written.
    char* reserve(std::size_t n) {
        if (capacity_ - size_ < n) {
            grow(size_ + n);
        }
        return data_.get() + size_;
    }
    void commit(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }

    void append(std::string_view text) {
        // Nothing to add: a buffer that never grew has no data yet, nor may
        // an empty view, and memcpy may not be given a null pointer even
        // for no bytes (the header of json-lines is empty).
        if (text.empty()) {
            return;
        }
        char* at = reserve(text.size());
        std::memcpy(at, text.data(), text.size());
        size_ += text.size();
    }

    [[nodiscard]] std::string_view view() const { return {data_.get(), size_}; }
    [[nodiscard]] std::size_t size() const { return size_; }
    void clear() { size_ = 0; }
    // Drops the first n bytes (those written out).
    void consume(std::size_t n);

  private:
    void grow(std::size_t needed);

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The longest decimal text of a 64-bit number, sign included.
inline constexpr std::size_t kNumberDigits = 20;

// The digits of 0 to 99999, the range of nearly every value a card sends
// (16-bit and narrower kinds), without the length search of std::to_chars.
char* putSmall(char* at, uint32_t value);

// Inlined: it runs once per value, millions of times a second.
template <typename Number>
[[gnu::always_inline]] inline char* putNumber(char* at, Number value) {
    if (value >= 0 && static_cast<uint64_t>(value) < 100000) {
        return putSmall(at, static_cast<uint32_t>(value));
    }
    return std::to_chars(at, at + kNumberDigits, value).ptr;
}

inline char* putText(char* at, std::string_view text) {
    // An empty view may have no data at all, which memcpy may not be given.
    if (!text.empty()) {
        std::memcpy(at, text.data(), text.size());
    }
    return at + text.size();
}

// Seconds from microseconds, "12.345678".
char* putSeconds(char* at, uint64_t micros);

}  // namespace vorlan::cli

#endif
