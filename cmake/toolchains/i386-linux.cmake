# 32-bit x86 Linux, built on an x86-64 Debian host with the multilib
# compilers (g++-multilib) and Debian's i386 libraries
# (libhidapi-dev:i386, libudev-dev:i386).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)

# CMake finds the i386 multiarch directory from the compiler's -m32 link
# directories by itself; pkg-config needs telling, or it hands out the amd64
# libraries, which fail to link with "file in wrong format".
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
