/* The public header compiles as plain C, its declarations have the argument
   widths host programs are written against, and its macros are constant
   expressions in C. Nothing here runs: compiling it is the test. */
#include "vorlan.h"

typedef int32_t (*FindDeviceFn)(void);
typedef int32_t (*FindZunDeviceFn)(uint8_t*);
typedef int32_t (*SlotFn)(uint16_t);
typedef int32_t (*GetZunDataFn)(uint16_t, int32_t*, uint32_t, int32_t*, int32_t*, int32_t*);
typedef int32_t (*ZunSencerFn)(uint8_t*, int32_t*);
typedef int32_t (*SetZunParamFn)(uint16_t, uint8_t, const uint8_t*);
typedef int32_t (*GetZunOnceFn)(uint16_t, int32_t*);
typedef int32_t (*SetZunOnceFn)(uint16_t, const uint8_t*);

struct VorlanExports {
    FindDeviceFn findDevice;
    FindZunDeviceFn findZunDevice;
    SlotFn open;
    SlotFn close;
    GetZunDataFn getData;
    ZunSencerFn sensor;
    SetZunParamFn param;
    GetZunOnceFn getOnce;
    SetZunOnceFn setOnce;
};

/* A function whose signature differs from these types does not compile. */
const struct VorlanExports kVorlanExportsAsSeenFromC = {
    FindDevice, FindZunDevice, OpenZunDevice, CloseZunDevice, GetZunData,
    ZunSencer,  SetZunParam,   GetZunOnce,    SetZunOnce,
};

_Static_assert(VORLAN_CARD_LIST_SIZE == 3200, "card list size");
_Static_assert(VORLAN_FILL_LIMIT(0) == 4 && VORLAN_FILL_LIMIT(81952) == VORLAN_FILL_LIMIT_MAX,
               "fill limit is a constant expression");
_Static_assert(VORLAN_NO_CARD == -258 && VORLAN_OPEN_FAILED == -257 && VORLAN_NO_CARD_IN_SLOT == -1,
               "result codes");
