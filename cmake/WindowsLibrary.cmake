# vorlan.dll, the same file name for 32-bit and 64-bit Windows: the library
# code with hidapi linked in. Its export table is exactly src/vorlan.def
# (undecorated names), and it imports only system DLLs, so a host program
# needs nothing beside it.
#
# VORLAN_HIDAPI chooses the hidapi inside:
#   simulated  the simulated hidapi of the test build, with its virtual
#              clock instead of a sleep. Debian has no hidapi for Windows,
#              so the cross-builds check the DLL's shape with this one.
#   installed  an installed hidapi, found through hidapi's own CMake package
#              (find_package(hidapi)) and linked in statically.
set(VORLAN_HIDAPI simulated CACHE STRING "The hidapi inside vorlan.dll: simulated or installed")
set_property(CACHE VORLAN_HIDAPI PROPERTY STRINGS simulated installed)

set(VORLAN_DEF_FILE ${PROJECT_SOURCE_DIR}/src/vorlan.def)

if(VORLAN_HIDAPI STREQUAL "installed")
  # hidapi's package names its Windows library hidapi::winapi; some
  # installs offer only hidapi::hidapi.
  find_package(hidapi REQUIRED CONFIG)
  if(TARGET hidapi::winapi)
    set(VORLAN_HIDAPI_TARGET hidapi::winapi)
  else()
    set(VORLAN_HIDAPI_TARGET hidapi::hidapi)
  endif()
  get_target_property(VORLAN_HIDAPI_TYPE ${VORLAN_HIDAPI_TARGET} TYPE)
  if(VORLAN_HIDAPI_TYPE STREQUAL "SHARED_LIBRARY")
    message(FATAL_ERROR "${VORLAN_HIDAPI_TARGET} is a DLL, and vorlan.dll must carry hidapi "
      "inside: install hidapi as a static library")
  endif()
  add_library(vorlan SHARED $<TARGET_OBJECTS:vorlan_core> src/platform/pause.cpp ${VORLAN_DEF_FILE})
  target_link_libraries(vorlan PRIVATE ${VORLAN_HIDAPI_TARGET})
  # The library code compiles against the header of the hidapi it links.
  target_link_libraries(vorlan_core PRIVATE ${VORLAN_HIDAPI_TARGET})
elseif(VORLAN_HIDAPI STREQUAL "simulated")
  add_library(vorlan SHARED $<TARGET_OBJECTS:vorlan_core> sim/hid_sim.cpp ${VORLAN_DEF_FILE})
  target_include_directories(vorlan PRIVATE sim)
else()
  message(FATAL_ERROR "VORLAN_HIDAPI is \"${VORLAN_HIDAPI}\"; use simulated or installed")
endif()

target_include_directories(vorlan PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  PRIVATE src ${HIDAPI_INCLUDE_DIR})
target_compile_definitions(vorlan PRIVATE VORLAN_BUILDING)
set_target_properties(vorlan PROPERTIES PREFIX "" OUTPUT_NAME vorlan
  LINK_DEPENDS ${VORLAN_DEF_FILE})

# The compiler's runtime goes inside the DLL: with MinGW-w64 libgcc,
# libstdc++ and winpthread (the C runtime is the system's msvcrt), with
# MSVC the static C runtime.
if(MSVC)
  set_target_properties(vorlan_core vorlan PROPERTIES
    MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
else()
  target_link_options(vorlan PRIVATE -static -static-libgcc -static-libstdc++)
endif()
