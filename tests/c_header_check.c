/* The public header compiles as plain C, and its declarations have the
   argument widths host programs are written against. */
#include "vorlan.h"

typedef int32_t (*FindDeviceFn)(void);
typedef int32_t (*FindZunDeviceFn)(uint8_t*);
typedef int32_t (*SlotFn)(uint16_t);
typedef int32_t (*GetZunDataFn)(uint16_t, int32_t*, uint32_t, int32_t*, int32_t*, int32_t*);
typedef int32_t (*ZunSencerFn)(uint8_t*, int32_t*);
typedef int32_t (*SetZunParamFn)(uint16_t, uint8_t, const uint8_t*);
typedef int32_t (*GetZunOnceFn)(uint16_t, int32_t*);
typedef int32_t (*SetZunOnceFn)(uint16_t, const uint8_t*);

int VorlanHeaderCompilesAsC(void) {
    FindDeviceFn findDevice = FindDevice;
    FindZunDeviceFn findZunDevice = FindZunDevice;
    SlotFn open = OpenZunDevice;
    SlotFn close = CloseZunDevice;
    GetZunDataFn getData = GetZunData;
    ZunSencerFn sensor = ZunSencer;
    SetZunParamFn param = SetZunParam;
    GetZunOnceFn getOnce = GetZunOnce;
    SetZunOnceFn setOnce = SetZunOnce;
    return findDevice != 0 && findZunDevice != 0 && open != 0 && close != 0 && getData != 0 &&
           sensor != 0 && param != 0 && getOnce != 0 && setOnce != 0 &&
           VORLAN_CARD_LIST_SIZE == 3200;
}
