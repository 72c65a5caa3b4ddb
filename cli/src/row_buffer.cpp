#include "row_buffer.hpp"

#include <algorithm>
#include <cstdint>

namespace vorlan::cli {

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
    std::memmove(data_.get(), data_.get() + n, size_ - n);
    size_ -= n;
}

char* putSeconds(char* at, uint64_t micros) {
    constexpr uint64_t kMicrosPerSecond = 1'000'000;
    at = putNumber(at, micros / kMicrosPerSecond);
    *at++ = '.';
    uint64_t fraction = micros % kMicrosPerSecond;
    for (uint64_t digit = kMicrosPerSecond / 10; digit != 0; digit /= 10) {
        *at++ = static_cast<char>('0' + fraction / digit);
        fraction %= digit;
    }
    return at;
}

}  // namespace vorlan::cli
