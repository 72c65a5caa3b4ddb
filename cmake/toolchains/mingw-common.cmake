# What both mingw-w64 toolchains share; VORLAN_MINGW_TRIPLE names the target.
set(CMAKE_C_COMPILER ${VORLAN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORLAN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VORLAN_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VORLAN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian builds hidapi for Linux only. Its header is the same on every
# platform, and the header is all the build against the simulator needs.
if(NOT HIDAPI_INCLUDE_DIR AND EXISTS /usr/include/hidapi/hidapi.h)
  set(HIDAPI_INCLUDE_DIR /usr/include/hidapi CACHE PATH "Directory of hidapi.h")
endif()

# Every test program carries its C++ runtime, so it runs under wine (and
# on a bare Windows) without the compiler's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(WINE_PROGRAM wine)
if(WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_PROGRAM})
endif()
