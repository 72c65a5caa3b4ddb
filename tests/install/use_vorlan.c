/*
 * Builds against an installed vorlan the way a user's program does: the
 * header from the include directory, the library from the link flags.
 * Prints how many cards FindDevice found; FindDevice itself does not pause,
 * so this returns at once also without a card.
 */
#include <stdio.h>
#include <vorlan.h>

int main(void) {
    int32_t count = FindDevice();
    printf("cards: %d\n", (int)count);
    return count < 0 ? 1 : 0;
}
