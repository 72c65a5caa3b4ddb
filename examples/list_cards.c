/* Lists the attached cards: one line per slot with its manufacturer and
   product names. */
#include <stdio.h>
#include <string.h>

#include "vorlan.h"

int main(void) {
    /* The list has no terminating zero: start from a zeroed buffer one byte
       larger than the list can be. */
    static uint8_t list[VORLAN_CARD_LIST_SIZE + 1];
    memset(list, 0, sizeof list);

    const int32_t count = FindZunDevice(list);
    if (count < 0) {
        fprintf(stderr, "the HID layer could not be initialised\n");
        return 1;
    }
    printf("%d card(s) found\n", (int)count);

    /* Entries are "manufacturer,product\r", one per card in slot order. */
    const char* entry = (const char*)list;
    for (int32_t slot = 0; slot < count; ++slot) {
        const char* end = strchr(entry, '\r');
        if (end == NULL) {
            break;
        }
        printf("slot %2d: %.*s\n", (int)slot, (int)(end - entry), entry);
        entry = end + 1;
    }
    return 0;
}
