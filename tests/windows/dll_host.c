/*
 * A Windows host program of the shipped vorlan.dll, as LabVIEW or a C
 * program uses it: it loads the DLL by its name with LoadLibrary, looks up
 * every export with GetProcAddress and calls the card functions through
 * cdecl function pointers (in the 32-bit DLL that is the convention of every
 * export).
 *
 * usage: vorlan_dll_host CHECK [ARGUMENT]
 *   exports            every listed export resolves, hid_init succeeds, FindDevice
 *                      and FindZunDevice find no card and write nothing
 *   open-pause         OpenZunDevice(0) pauses 2000 ms, then gives -258
 *   untouched FUNCTION FUNCTION (GetZunData, ZunSencer, SetZunParam,
 *                      GetZunOnce or SetZunOnce) gives -258 with no card and
 *                      leaves the caller's buffers as they were
 *   card NAME          with one card attached whose product string is NAME
 *                      and which streams numbered kind-34 frames, ten a
 *                      second: the card list, a whole block, and two
 *                      commands (their bytes are checked at the card)
 * Prints what it found and exits 0 when every check held, 1 otherwise.
 */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "vorlan.h"

typedef int32_t(__cdecl* FindDeviceFn)(void);
typedef int32_t(__cdecl* FindZunDeviceFn)(uint8_t*);
typedef int32_t(__cdecl* SlotFn)(uint16_t);
typedef int32_t(__cdecl* GetZunDataFn)(uint16_t, int32_t*, uint32_t, int32_t*, int32_t*, int32_t*);
typedef int32_t(__cdecl* ZunSencerFn)(uint8_t*, int32_t*);
typedef int32_t(__cdecl* SetZunParamFn)(uint16_t, uint8_t, const uint8_t*);
typedef int32_t(__cdecl* GetZunOnceFn)(uint16_t, int32_t*);
typedef int32_t(__cdecl* SetZunOnceFn)(uint16_t, const uint8_t*);
typedef int(__cdecl* HidInitFn)(void);

/* The exports: the nine card functions, then hidapi's eighteen, as the
   project's export list names them. */
static const char* const kExportNames[] = {
#include "vorlan_export_names.inc"
};
enum { kExportCount = sizeof kExportNames / sizeof kExportNames[0] };

static FARPROC g_exports[kExportCount];
static int g_failures;

/* Looks an export up by name in the table above, once resolved. */
static FARPROC Export(const char* name) {
    for (int i = 0; i < kExportCount; ++i) {
        if (strcmp(kExportNames[i], name) == 0) {
            return g_exports[i];
        }
    }
    return NULL;
}

#define EXPORT(type, name) ((type)(void (*)(void))Export(name))

static void Check(int condition, const char* what) {
    printf("%s: %s\n", condition ? "ok" : "FAILED", what);
    if (!condition) {
        ++g_failures;
    }
}

static void CheckResult(int32_t actual, int32_t expected, const char* what) {
    char text[160];
    snprintf(text, sizeof text, "%s gives %ld (expected %ld)", what, (long)actual, (long)expected);
    Check(actual == expected, text);
}

/* Milliseconds on the real clock. */
static double NowMs(void) {
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return 1000.0 * (double)now.QuadPart / (double)frequency.QuadPart;
}

static int LoadVorlan(void) {
    HMODULE dll = LoadLibraryA("vorlan.dll");
    if (dll == NULL) {
        printf("FAILED: LoadLibrary(\"vorlan.dll\"), error %lu\n", GetLastError());
        return 0;
    }
    int resolved = 0;
    for (int i = 0; i < kExportCount; ++i) {
        g_exports[i] = GetProcAddress(dll, kExportNames[i]);
        if (g_exports[i] != NULL) {
            ++resolved;
        } else {
            printf("FAILED: GetProcAddress(\"%s\")\n", kExportNames[i]);
        }
    }
    char text[64];
    snprintf(text, sizeof text, "%d of %d exports resolve", resolved, (int)kExportCount);
    Check(resolved == kExportCount, text);
    return resolved == kExportCount;
}

static void CheckExportsAndDiscovery(void) {
    CheckResult(EXPORT(HidInitFn, "hid_init")(), 0, "hid_init()");
    CheckResult(EXPORT(FindDeviceFn, "FindDevice")(), 0, "FindDevice() without a card");

    uint8_t list[VORLAN_CARD_LIST_SIZE];
    memset(list, 0xA5, sizeof list);
    CheckResult(EXPORT(FindZunDeviceFn, "FindZunDevice")(list), 0,
                "FindZunDevice() without a card");
    int untouched = 1;
    for (size_t i = 0; i < sizeof list; ++i) {
        untouched = untouched && list[i] == 0xA5;
    }
    Check(untouched, "FindZunDevice() writes nothing into the list without a card");
}

/* This test of the shipped binary has to wait for real: the pause before a
 * fresh search is a real Sleep inside the DLL, measured here on the real
 * clock. */
static void CheckOpenPause(void) {
    const double start = NowMs();
    const int32_t result = EXPORT(SlotFn, "OpenZunDevice")(0);
    const double elapsed = NowMs() - start;
    CheckResult(result, VORLAN_NO_CARD, "OpenZunDevice(0) without a card");
    char text[96];
    snprintf(text, sizeof text, "OpenZunDevice(0) took %.0f ms (2000 expected)", elapsed);
    Check(elapsed >= 1990.0 && elapsed < 4000.0, text);
}

/* Caller buffers filled with a pattern, large enough for every function. */
struct Buffers {
    int32_t values[VORLAN_DATA_VALUES_MAX];
    int32_t info[VORLAN_INFO_SIZE];
    int32_t tailWords[VORLAN_TAIL_WORDS_SIZE];
    int32_t tailBytes[VORLAN_TAIL_BYTES_SIZE];
    uint8_t bytes[VORLAN_CARD_LIST_SIZE];
};

static struct Buffers g_before, g_buffers;

/* Each of these waits out the 2000 ms pause of its implicit open as well. */
static void CheckUntouched(const char* function) {
    memset(&g_before, 0x5C, sizeof g_before);
    g_buffers = g_before;
    int32_t result;
    if (strcmp(function, "GetZunData") == 0) {
        result = EXPORT(GetZunDataFn, function)(0, g_buffers.values, 960, g_buffers.info,
                                                g_buffers.tailWords, g_buffers.tailBytes);
    } else if (strcmp(function, "ZunSencer") == 0) {
        result = EXPORT(ZunSencerFn, function)(g_buffers.bytes, g_buffers.values);
    } else if (strcmp(function, "SetZunParam") == 0) {
        result = EXPORT(SetZunParamFn, function)(0, 7, g_buffers.bytes);
    } else if (strcmp(function, "GetZunOnce") == 0) {
        result = EXPORT(GetZunOnceFn, function)(0, g_buffers.values);
    } else if (strcmp(function, "SetZunOnce") == 0) {
        result = EXPORT(SetZunOnceFn, function)(0, g_buffers.bytes);
    } else {
        printf("FAILED: no such function %s\n", function);
        ++g_failures;
        return;
    }
    char text[96];
    snprintf(text, sizeof text, "%s without a card", function);
    CheckResult(result, VORLAN_NO_CARD, text);
    snprintf(text, sizeof text, "%s leaves the caller's buffers as they were", function);
    Check(memcmp(&g_before, &g_buffers, sizeof g_buffers) == 0, text);
}

/* The card streams numbered frames of kind 34: 24 values each, the
 * sequence number's three low bytes first, then the value's own position
 * 3 to 23. Result byte = low byte of the number, tail words = its high and
 * low 16 bits, info bytes 34 0x5A 0xA5, tail bytes 0x7E 0x81. */
enum {
    kKind = 34,
    kValuesPerFrame = 24,
    kBlockCount = 960,
    kFrames = kBlockCount / kValuesPerFrame
};

static uint32_t FrameNumber(const int32_t* frame) {
    return ((uint32_t)frame[0] << 16) | ((uint32_t)frame[1] << 8) | (uint32_t)frame[2];
}

static void CheckBlock(void) {
    for (size_t i = 0; i < VORLAN_DATA_VALUES_MAX; ++i) {
        g_buffers.values[i] = VORLAN_VALUE_UNWRITTEN;
    }
    const double start = NowMs();
    const int32_t result = EXPORT(GetZunDataFn, "GetZunData")(
        0, g_buffers.values, kBlockCount, g_buffers.info, g_buffers.tailWords, g_buffers.tailBytes);
    const double elapsed = NowMs() - start;
    printf("GetZunData(0, count %d) gave %ld in %.0f ms\n", kBlockCount, (long)result, elapsed);

    int framesInPlace = 0;
    int consecutive = 1;
    const uint32_t first = FrameNumber(g_buffers.values);
    for (int f = 0; f < kFrames; ++f) {
        const int32_t* frame = g_buffers.values + f * kValuesPerFrame;
        int whole = frame[0] >= 0 && frame[0] <= 255 && frame[1] >= 0 && frame[1] <= 255 &&
                    frame[2] >= 0 && frame[2] <= 255;
        for (int j = 3; j < kValuesPerFrame; ++j) {
            whole = whole && frame[j] == j;
        }
        framesInPlace += whole;
        consecutive = consecutive && FrameNumber(frame) == first + (uint32_t)f;
    }
    const uint32_t last = first + kFrames - 1;
    printf("frames %lu to %lu\n", (unsigned long)first, (unsigned long)last);
    char text[128];
    snprintf(text, sizeof text, "%d of %d frames with every value in place", framesInPlace,
             kFrames);
    Check(framesInPlace == kFrames, text);
    Check(consecutive, "the frames of the block are consecutive, none lost");
    Check(g_buffers.values[kBlockCount] == VORLAN_VALUE_UNWRITTEN,
          "nothing written behind the block");
    CheckResult(result, (int32_t)(last & 0xFF), "GetZunData: the last frame's result byte");
    const int32_t info[VORLAN_INFO_SIZE] = {(int32_t)(last & 0xFF), kKind, 0x5A, 0xA5, kKind};
    Check(memcmp(g_buffers.info, info, sizeof info) == 0, "info holds the last frame's header");
    Check(g_buffers.tailWords[0] == (int32_t)(last >> 16) &&
              g_buffers.tailWords[1] == (int32_t)(last & 0xFFFF),
          "tailWords hold the last frame's number");
    Check(g_buffers.tailBytes[0] == 0x7E && g_buffers.tailBytes[1] == 0x81,
          "tailBytes hold the last frame's tail bytes");
}

/* Reports the HID stack queued while nobody read would come first, with a
 * gap behind them where its queue was full. Reads them away one by one
 * until a read has to wait for the card's next report (it sends one every
 * 100 ms). */
static void DrainQueuedReports(void) {
    int drained = 0;
    for (; drained < 400; ++drained) {
        const double start = NowMs();
        if (EXPORT(GetZunOnceFn, "GetZunOnce")(0, g_buffers.values) != g_buffers.values[3]) {
            break;
        }
        if (NowMs() - start > 60.0) {
            break;
        }
    }
    printf("%d queued reports read away before the block\n", drained);
}

static void CheckCard(const char* name) {
    uint8_t list[VORLAN_CARD_LIST_SIZE + 1] = {0};
    const int32_t found = EXPORT(FindZunDeviceFn, "FindZunDevice")(list);
    printf("card list: \"");
    for (const uint8_t* c = list; *c != 0; ++c) {
        printf(*c == '\r' ? "\\r" : "%c", *c);
    }
    printf("\"\n");
    CheckResult(found, 1, "FindZunDevice() with one card");
    /* The manufacturer is the HID stack's business (wine gives "hidraw"). */
    char entry[128];
    snprintf(entry, sizeof entry, ",%s\r", name);
    const char* at = strstr((const char*)list, entry);
    Check(at != NULL && at[strlen(entry)] == 0 &&
              strchr((const char*)list, '\r') == at + strlen(entry) - 1,
          "the card list names the card once, with its product string");

    CheckResult(EXPORT(SlotFn, "OpenZunDevice")(0), 0, "OpenZunDevice(0)");
    DrainQueuedReports();
    CheckBlock();

    /* The bytes of these two reach the card; the card's log shows them. */
    const uint8_t paramData[VORLAN_PARAM_DATA_SIZE] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
                                                       0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D};
    CheckResult(EXPORT(SetZunParamFn, "SetZunParam")(0, 0x42, paramData), 0x42,
                "SetZunParam(0, 0x42, 10 11 .. 1d)");
    uint8_t raw[VORLAN_RAW_DATA_SIZE];
    for (int i = 0; i < VORLAN_RAW_DATA_SIZE; ++i) {
        raw[i] = (uint8_t)(0xA0 + i);
    }
    CheckResult(EXPORT(SetZunOnceFn, "SetZunOnce")(0, raw), 1, "SetZunOnce(0, a0 a1 .. af)");
}

int main(int argc, char** argv) {
    setvbuf(stdout, NULL, _IONBF, 0);
    if (argc < 2) {
        printf("usage: vorlan_dll_host exports|open-pause|untouched FUNCTION|card NAME\n");
        return 2;
    }
    if (!LoadVorlan()) {
        return 1;
    }
    const char* check = argv[1];
    if (strcmp(check, "exports") == 0) {
        CheckExportsAndDiscovery();
    } else if (strcmp(check, "open-pause") == 0) {
        CheckOpenPause();
    } else if (strcmp(check, "untouched") == 0 && argc == 3) {
        CheckUntouched(argv[2]);
    } else if (strcmp(check, "card") == 0 && argc == 3) {
        CheckCard(argv[2]);
    } else {
        printf("unknown check %s\n", check);
        return 2;
    }
    printf("%s\n", g_failures == 0 ? "all checks passed" : "some checks FAILED");
    return g_failures == 0 ? 0 : 1;
}
