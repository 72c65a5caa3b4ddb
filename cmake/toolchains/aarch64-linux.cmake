# 64-bit ARM Linux (arm64: Raspberry Pi 4 and 5, Jetson and other boards),
# cross-built on an x86-64 Debian host with clang targeting
# aarch64-linux-gnu, Debian's arm64 cross binutils and cross C and C++
# libraries (binutils-aarch64-linux-gnu, libc6-dev-arm64-cross,
# libstdc++-12-dev-arm64-cross: GCC 12's libstdc++ and libgcc), and
# Debian's arm64 libraries through multiarch (libhidapi-dev:arm64,
# libudev-dev:arm64). The tests run under qemu's user emulation
# (qemu-user-static).
#
# Not Debian's GCC cross compiler: gcc-12-aarch64-linux-gnu conflicts with
# gcc-multilib, which the 32-bit build needs, so installing either one
# removes the other. clang finds the cross libraries by itself (under
# /usr/lib/gcc-cross and /usr/aarch64-linux-gnu) and links through
# aarch64-linux-gnu-ld.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(vorlan_target aarch64-linux-gnu)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${vorlan_target})
set(CMAKE_CXX_COMPILER_TARGET ${vorlan_target})
# Also in the flags: the install tests compile their own C programs with
# CMAKE_C_COMPILER and CMAKE_C_FLAGS alone.
#
# -fno-addrsig: clang's address-significance table (of use to lld's code
# folding only) names the C++ personality routine even in code that throws
# nothing, which pulled the runtime's exception support, with its 72 KB
# pool that nothing frees, into libvorlan.so: a host lost it at each unload.
set(CMAKE_C_FLAGS_INIT "--target=${vorlan_target} -fno-addrsig")
set(CMAKE_CXX_FLAGS_INIT "--target=${vorlan_target} -fno-addrsig")

# The host's binutils read x86 files only.
foreach(tool AR RANLIB STRIP OBJCOPY OBJDUMP READELF NM)
  string(TOLOWER ${tool} tool_name)
  find_program(CMAKE_${tool} ${vorlan_target}-${tool_name} REQUIRED)
endforeach()

# CMake finds the multiarch directory (lib/aarch64-linux-gnu) from the
# compiler; pkg-config needs telling, or it hands out the amd64 libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# ctest runs the test programs through qemu; programs a test script starts
# by itself run through binfmt_misc (scripts/build-arm64.sh registers it).
# Both take the C and C++ runtimes from Debian's arm64 packages (libc6:arm64,
# libstdc++6:arm64), not from the cross libraries' copy under
# /usr/aarch64-linux-gnu (qemu -L): under qemu 7.2 a program on that copy's
# libc hangs in its first pthread_create.
find_program(QEMU_AARCH64_PROGRAM NAMES qemu-aarch64-static qemu-aarch64)
if(QEMU_AARCH64_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64_PROGRAM})
endif()
