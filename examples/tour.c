/* A tour of the whole API: every function once on slot 0, printing what it
   returned. Without a card attached every per-card call waits 2 s for a
   fresh search and reports VORLAN_NO_CARD (-258). */
#include <stdio.h>
#include <string.h>

#include "vorlan.h"

/* Prints length bytes without needing a terminating zero; a byte outside 0x20 to 0x7E becomes a
   dot, so 'D', 'H', 0 shows as "DH.". */
static void PrintName(const uint8_t* name, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        putchar(name[i] >= 0x20 && name[i] < 0x7F ? name[i] : '.');
    }
}

int main(void) {
    /* Static storage starts zeroed and the extra byte lies beyond the list, so the text ends in a
       zero when printed with %s. */
    static uint8_t list[VORLAN_CARD_LIST_SIZE + 1];
    static int32_t values[VORLAN_DATA_VALUES_MAX];
    int32_t info[VORLAN_INFO_SIZE] = {0};
    int32_t tailWords[VORLAN_TAIL_WORDS_SIZE] = {0};
    int32_t tailBytes[VORLAN_TAIL_BYTES_SIZE] = {0};

    printf("FindDevice()        = %d\n", (int)FindDevice());
    /* Arguments are evaluated before printf starts, so the list is already filled when %s reads
       it. */
    printf("FindZunDevice(list) = %d  list: \"%s\"\n", (int)FindZunDevice(list), (char*)list);
    printf("OpenZunDevice(0)    = %d\n", (int)OpenZunDevice(0));

    /* A count of 64 gives a fill limit of 64 (2 * 32), for which values needs 64 + 47 = 111
       elements. */
    const int32_t data = GetZunData(0, values, 64, info, tailWords, tailBytes);
    printf("GetZunData(0, 64)   = %d  values[0..3] = %d %d %d %d  kind %d\n", (int)data,
           (int)values[0], (int)values[1], (int)values[2], (int)values[3], (int)info[4]);

    uint8_t name[VORLAN_SENSOR_NAME_SIZE + 1];
    int32_t readings[VORLAN_SENSOR_VALUES_SIZE] = {0};
    memset(name, 0, sizeof name);
    const int32_t sensor = ZunSencer(name, readings);
    printf("ZunSencer()         = %d  name \"", (int)sensor);
    PrintName(name, VORLAN_SENSOR_NAME_SIZE);
    printf("\" readings %d %d %d %d\n", (int)readings[0], (int)readings[1], (int)readings[2],
           (int)readings[3]);

    const uint8_t params[VORLAN_PARAM_DATA_SIZE] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    printf("SetZunParam(0, 7)   = %d\n", (int)SetZunParam(0, 7, params));

    int32_t raw[VORLAN_RAW_VALUES_SIZE] = {0};
    const int32_t once = GetZunOnce(0, raw);
    printf("GetZunOnce(0)       = %d  bytes 0..3 = %02X %02X %02X %02X\n", (int)once,
           (unsigned)raw[0], (unsigned)raw[1], (unsigned)raw[2], (unsigned)raw[3]);

    /* The 12 bytes without an initialiser are zero. */
    const uint8_t rawData[VORLAN_RAW_DATA_SIZE] = {0xA0, 0xA1, 0xA2, 0xA3};
    printf("SetZunOnce(0)       = %d\n", (int)SetZunOnce(0, rawData));
    printf("CloseZunDevice(0)   = %d\n", (int)CloseZunDevice(0));
    /* The results are only printed: the exit code is 0 even when calls fail. */
    return 0;
}
