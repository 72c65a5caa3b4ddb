/*
 * Wraps the library's functions so that each call returns its result, its outputs and, except for
 * the card list, its duration in one struct. The arrays are prefilled before the stopwatch starts,
 * so the time covers the library call alone.
 */
#include "library_calls.hpp"

#include <algorithm>
#include <string>

#include "stopwatch.hpp"

namespace e2e {

DataCall CallGetZunData(std::uint16_t slot, std::uint32_t count) {
    DataCall call;
    // Full size whatever `count` is, so that a caller can also look at the elements behind the
    // block.
    call.values.assign(VORLAN_DATA_VALUES_MAX, kUntouched);
    call.info.fill(kUntouched);
    call.tailWords.fill(kUntouched);
    call.tailBytes.fill(kUntouched);
    const Stopwatch watch;
    call.result = GetZunData(slot, call.values.data(), count, call.info.data(),
                             call.tailWords.data(), call.tailBytes.data());
    call.ms = watch.Ms();
    return call;
}

OnceCall CallGetZunOnce(std::uint16_t slot) {
    OnceCall call;
    call.values.fill(kUntouched);
    const Stopwatch watch;
    call.result = GetZunOnce(slot, call.values.data());
    call.ms = watch.Ms();
    return call;
}

SensorCall CallZunSencer() {
    SensorCall call;
    call.name.fill(kUntouchedByte);
    call.values.fill(kUntouched);
    const Stopwatch watch;
    call.result = ZunSencer(call.name.data(), call.values.data());
    call.ms = watch.Ms();
    return call;
}

TimedResult CallOpenZunDevice(std::uint16_t slot) {
    const Stopwatch watch;
    const std::int32_t result = OpenZunDevice(slot);
    return {result, watch.Ms()};
}

CardList CallFindZunDevice() {
    constexpr char kFill = '\x7F';
    std::string buffer(VORLAN_CARD_LIST_SIZE, kFill);
    CardList list;
    list.result = FindZunDevice(reinterpret_cast<std::uint8_t*>(buffer.data()));
    // The fill byte is no carriage return, so a buffer left unwritten gives an empty text.
    const std::size_t end = buffer.rfind('\r');
    const std::size_t length = end == std::string::npos ? 0 : end + 1;
    list.text = buffer.substr(0, length);
    // Even a terminating zero behind the list would count as a change.
    list.tailIntact = std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(length),
                                  buffer.end(), [](char c) { return c == kFill; });
    return list;
}

}  // namespace e2e
