// The nine exported functions. Each clamps its slot index, opens its slot
// when a per-card call needs it (slot_rules.cpp says how), and hands the
// rest to the part of the library that does the work.
#include <cstring>
#include <span>

#include "commands/commands.hpp"
#include "device/card_list.hpp"
#include "device/discovery.hpp"
#include "device/slot_rules.hpp"
#include "device/slot_table.hpp"
#include "input/block_acquisition.hpp"
#include "input/sensor_readout.hpp"
#include "vorlan.h"

using namespace vorlan;

extern "C" VORLAN_API int32_t VORLAN_CALL FindDevice(void) {
    return DiscoverCards(nullptr);
}

extern "C" VORLAN_API int32_t VORLAN_CALL FindZunDevice(uint8_t* list) {
    CardList cards;
    const int32_t count = DiscoverCards(&cards);
    if (count > 0) {
        const auto bytes = cards.Bytes();
        std::memcpy(list, bytes.data(), bytes.size());
    }
    return count;
}

extern "C" VORLAN_API int32_t VORLAN_CALL OpenZunDevice(uint16_t slot) {
    return OpenSlot(ClampSlot(slot));
}

extern "C" VORLAN_API int32_t VORLAN_CALL CloseZunDevice(uint16_t slot) {
    return CloseSlot(ClampSlot(slot));
}

extern "C" VORLAN_API int32_t VORLAN_CALL GetZunData(uint16_t slot, int32_t* values, uint32_t count,
                                                     int32_t* info, int32_t* tailWords,
                                                     int32_t* tailBytes) {
    slot = ClampSlot(slot);
    if (!OpenForCall(slot, Caller::GetZunData)) {
        return VORLAN_NO_CARD;
    }
    return AcquireBlock(
        slot, values, count,
        {.info = std::span<int32_t, VORLAN_INFO_SIZE>(info, VORLAN_INFO_SIZE),
         .tailWords = std::span<int32_t, VORLAN_TAIL_WORDS_SIZE>(tailWords, VORLAN_TAIL_WORDS_SIZE),
         .tailBytes =
             std::span<int32_t, VORLAN_TAIL_BYTES_SIZE>(tailBytes, VORLAN_TAIL_BYTES_SIZE)});
}

extern "C" VORLAN_API int32_t VORLAN_CALL ZunSencer(uint8_t* name, int32_t* values) {
    if (!OpenForCall(kSensorSlot, Caller::ZunSencer)) {
        return VORLAN_NO_CARD;
    }
    return ReadSensor(
        std::span<uint8_t, VORLAN_SENSOR_NAME_SIZE>(name, VORLAN_SENSOR_NAME_SIZE),
        std::span<int32_t, VORLAN_SENSOR_VALUES_SIZE>(values, VORLAN_SENSOR_VALUES_SIZE));
}

extern "C" VORLAN_API int32_t VORLAN_CALL SetZunParam(uint16_t slot, uint8_t code,
                                                      const uint8_t* paramData) {
    slot = ClampSlot(slot);
    if (!OpenForCall(slot, Caller::SetZunParam)) {
        return VORLAN_NO_CARD;
    }
    return SendParam(
        slot, code,
        std::span<const uint8_t, VORLAN_PARAM_DATA_SIZE>(paramData, VORLAN_PARAM_DATA_SIZE));
}

extern "C" VORLAN_API int32_t VORLAN_CALL GetZunOnce(uint16_t slot, int32_t* values) {
    slot = ClampSlot(slot);
    if (!OpenForCall(slot, Caller::GetZunOnce)) {
        return VORLAN_NO_CARD;
    }
    return ReadRaw(slot,
                   std::span<int32_t, VORLAN_RAW_VALUES_SIZE>(values, VORLAN_RAW_VALUES_SIZE));
}

extern "C" VORLAN_API int32_t VORLAN_CALL SetZunOnce(uint16_t slot, const uint8_t* rawData) {
    slot = ClampSlot(slot);
    if (!OpenForCall(slot, Caller::SetZunOnce)) {
        return VORLAN_NO_CARD;
    }
    return WriteRaw(slot,
                    std::span<const uint8_t, VORLAN_RAW_DATA_SIZE>(rawData, VORLAN_RAW_DATA_SIZE));
}
