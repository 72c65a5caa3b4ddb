# 64-bit ARM Linux (arm64: Raspberry Pi 4 and 5, Jetson and other boards),
# cross-built on an x86-64 Debian host with Debian's cross compilers
# (crossbuild-essential-arm64) and Debian's arm64 libraries through
# multiarch (libhidapi-dev:arm64, libudev-dev:arm64). The tests run under
# qemu's user emulation (qemu-user-static).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# CMake finds the multiarch directory (lib/aarch64-linux-gnu) from the
# compiler; pkg-config needs telling, or it hands out the amd64 libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# ctest runs the test programs through qemu; programs a test script starts
# by itself run through binfmt_misc (scripts/build-arm64.sh registers it).
# Both take the C and C++ runtimes from Debian's arm64 packages (libc6:arm64,
# libstdc++6:arm64), not from the cross compiler's copy under
# /usr/aarch64-linux-gnu (qemu -L): under qemu 7.2 a program on that copy's
# libc hangs in its first pthread_create.
find_program(QEMU_AARCH64_PROGRAM NAMES qemu-aarch64-static qemu-aarch64)
if(QEMU_AARCH64_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64_PROGRAM})
endif()
