// The locales card names are converted in: the card list is the one place
// where the library's output depends on the locale (wcstombs). "C" knows
// only ASCII, ISO-8859-1 is one byte per character with the C1 controls
// 0x80 to 0x9F, and the UTF-8 ones take up to four bytes per character.
//
// Only "C" is always there. scripts/fuzz.sh compiles the others into
// build-fuzz/locales and points LOCPATH there; without them a target stops
// at once rather than fuzz with a locale quietly missing.
#pragma once

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace vorlan::fuzz {

inline constexpr std::array<const char*, 4> kLocales = {"C", "C.UTF-8", "de_DE.ISO-8859-1",
                                                        "de_DE.UTF-8"};

inline void RequireLocales() {
    for (const char* name : kLocales) {
        if (std::setlocale(LC_CTYPE, name) == nullptr) {
            std::fprintf(stderr,
                         "locale %s is missing: run the target through scripts/fuzz.sh, or "
                         "set LOCPATH=build-fuzz/locales after a first run of it\n",
                         name);
            std::exit(1);
        }
    }
    std::setlocale(LC_CTYPE, "C");
}

}  // namespace vorlan::fuzz
