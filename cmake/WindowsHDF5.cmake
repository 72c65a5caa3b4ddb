# HDF5 for the Windows builds: the static libhdf5.a that
# scripts/build-hdf5-windows.sh installs, given by its prefix as
# VORLAN_HDF5_ROOT. Debian has no HDF5 for mingw-w64, so nothing else is
# looked for: find_package(HDF5) finds that prefix, and whichever of its
# results a target links (hdf5::hdf5, HDF5::HDF5 or ${HDF5_C_LIBRARIES})
# brings zlib's static library (Debian's libz-mingw-w64-dev) and the
# Windows libraries HDF5 calls with it, so that a program linked -static
# imports only Windows' own DLLs.
#
# A static HDF5 1.10 needs no macro on Windows: its headers mark the API
# for a DLL only when H5_BUILT_AS_DYNAMIC_LIB is defined, which its
# H5pubconf.h leaves out for a static build (checked below).
set(VORLAN_HDF5_ROOT "" CACHE PATH
  "Prefix of the static HDF5 for Windows that scripts/build-hdf5-windows.sh installs")
if(NOT VORLAN_HDF5_ROOT OR NOT VORLAN_HDF5)
  return()
endif()
if(NOT EXISTS "${VORLAN_HDF5_ROOT}/share/cmake/hdf5-config.cmake"
   OR NOT EXISTS "${VORLAN_HDF5_ROOT}/lib/libhdf5.a")
  message(FATAL_ERROR "VORLAN_HDF5_ROOT=${VORLAN_HDF5_ROOT} holds no static HDF5 "
    "(no share/cmake/hdf5-config.cmake or lib/libhdf5.a): build it with scripts/build-hdf5-windows.sh")
endif()
file(STRINGS "${VORLAN_HDF5_ROOT}/include/H5pubconf.h" vorlan_hdf5_dynamic
  REGEX "^#define H5_BUILT_AS_DYNAMIC_LIB")
if(vorlan_hdf5_dynamic)
  message(FATAL_ERROR "${VORLAN_HDF5_ROOT} holds a DLL build of HDF5; vorlan.exe links it statically")
endif()

# The mingw toolchains search packages only under the compiler's own root;
# a package's _DIR is taken as it is given.
set(HDF5_DIR "${VORLAN_HDF5_ROOT}/share/cmake" CACHE PATH "HDF5's CMake package (from VORLAN_HDF5_ROOT)" FORCE)
set(HDF5_USE_STATIC_LIBRARIES ON)
find_package(HDF5 1.10 REQUIRED COMPONENTS C)
if(NOT TARGET hdf5-static)
  message(FATAL_ERROR "HDF5 in ${VORLAN_HDF5_ROOT} has no static library target (hdf5-static)")
endif()
# HDF5's package names Winsock 1.1 (wsock32) beside ws2_32; HDF5 calls
# neither, but the linker would take the test panel's socket functions
# from wsock32 when it comes first: only ws2_32 stays.
get_target_property(vorlan_hdf5_links hdf5-static INTERFACE_LINK_LIBRARIES)
list(FILTER vorlan_hdf5_links EXCLUDE REGEX "wsock32")
set_property(TARGET hdf5-static PROPERTY INTERFACE_LINK_LIBRARIES ${vorlan_hdf5_links})
# FindHDF5 makes hdf5::hdf5 from the library's file alone; it gets the
# static library's own link interface (zlib, ws2_32) too.
if(TARGET hdf5::hdf5 AND vorlan_hdf5_links)
  set_property(TARGET hdf5::hdf5 APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${vorlan_hdf5_links})
endif()
# What the tool's HDF5 format (cli/run) links: this HDF5 and no other.
set(VORLAN_HDF5_INCLUDE_DIR "${VORLAN_HDF5_ROOT}/include" CACHE PATH "Directory of hdf5.h" FORCE)
set(VORLAN_HDF5_LIBRARY hdf5::hdf5 CACHE STRING "The HDF5 C library (a target on Windows)" FORCE)
message(STATUS "HDF5 ${HDF5_VERSION} for Windows, static: ${VORLAN_HDF5_ROOT}")
