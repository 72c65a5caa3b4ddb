#include "row_buffer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vorlan::cli {

// Doubling keeps repeated appends from copying the content each time; the larger need wins, so 512
// bytes grow to 1024 for 600 but to 5000 for 5000. Pointers from an earlier reserve() are invalid
// afterwards, and bytes not yet committed are lost.
void RowBuffer::grow(std::size_t needed) {
    const std::size_t capacity = std::max(needed, capacity_ * 2);
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ != 0) {
        std::memcpy(data.get(), data_.get(), size_);
    }
    data_ = std::move(data);
    capacity_ = capacity;
}

void RowBuffer::consume(std::size_t n) {
    n = std::min(n, size_);
    // Nothing left to move (or a buffer that never grew, whose data is
    // null): memmove may not be given a null pointer, even for no bytes.
    if (n != size_) {
        std::memmove(data_.get(), data_.get() + n, size_ - n);
    }
    size_ -= n;
}

namespace {

// "00" to "99"
constexpr auto kPairs = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// Writes the two digits of n, 0 to 99.
void putPair(char* at, std::size_t n) {
    std::memcpy(at, &kPairs[2 * n], 2);
}

}  // namespace

// Requires value below 100000. 12345 is written as 1, then the pairs 23 and 45.
char* putSmall(char* at, uint32_t value) {
    if (value < 10) {
        *at = static_cast<char>('0' + value);
        return at + 1;
    }
    if (value < 100) {
        putPair(at, value);
        return at + 2;
    }
    if (value < 1000) {
        *at = static_cast<char>('0' + value / 100);
        putPair(at + 1, value % 100);
        return at + 3;
    }
    if (value < 10000) {
        putPair(at, value / 100);
        putPair(at + 2, value % 100);
        return at + 4;
    }
    *at = static_cast<char>('0' + value / 10000);
    putPair(at + 1, value / 100 % 100);
    putPair(at + 3, value % 100);
    return at + 5;
}

char* putSeconds(char* at, uint64_t micros) {
    constexpr uint64_t kMicrosPerSecond = 1'000'000;
    at = putNumber(at, micros / kMicrosPerSecond);
    *at++ = '.';
    uint64_t fraction = micros % kMicrosPerSecond;
    // Dividing from 100000 down to 1 gives six digits with leading zeros kept: 5 micros become
    // "0.000005".
    for (uint64_t digit = kMicrosPerSecond / 10; digit != 0; digit /= 10) {
        *at++ = static_cast<char>('0' + fraction / digit);
        fraction %= digit;
    }
    return at;
}

}  // namespace vorlan::cli
