// Replaces the global allocation functions of a test program so that every
// C++ allocation of the process calls CountAllocation(), which the program
// defines. Include it in exactly one file of a program. The replacements
// pair malloc with free themselves, which the compiler cannot see across
// calls, hence the silenced warning.
#pragma once

#include <cstdlib>
#include <new>

void CountAllocation();

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    CountAllocation();
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
