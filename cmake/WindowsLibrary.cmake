# vorlan.dll, the same file name for 32-bit and 64-bit Windows: the library
# code with hidapi linked in. Its export table is exactly src/exports.txt
# (undecorated names, through a .def file made from the list), and it imports only system DLLs, so a host program
# needs nothing beside it. Built with MinGW-w64 (GCC and GNU binutils).
#
# VORLAN_HIDAPI chooses the hidapi inside:
#   installed  (default) an installed hidapi, found through hidapi's own
#              CMake package (find_package(hidapi)) and linked in
#              statically: vorlan.dll, the DLL that reaches a card.
#              scripts/build-windows.sh builds such a hidapi and the DLL.
#   simulated  the simulated hidapi of the test build, with its virtual
#              clock instead of a sleep. It talks to no card, so the DLL is
#              named vorlan-simulated.dll and never shipped; the simulator
#              suites check the DLL's shape with it.
set(VORLAN_HIDAPI installed CACHE STRING "The hidapi inside vorlan.dll: installed or simulated")
set_property(CACHE VORLAN_HIDAPI PROPERTY STRINGS installed simulated)

if(MSVC)
  message(FATAL_ERROR "vorlan.dll is built with MinGW-w64, not MSVC")
endif()

set(VORLAN_DEF_FILE ${CMAKE_CURRENT_BINARY_DIR}/vorlan.def)
set(VORLAN_DLL_NAME vorlan)

if(VORLAN_HIDAPI STREQUAL "installed")
  # hidapi's package names its Windows library hidapi::winapi; some
  # installs offer only hidapi::hidapi.
  find_package(hidapi CONFIG)
  if(NOT hidapi_FOUND)
    message(FATAL_ERROR "No hidapi for Windows found (hidapi's CMake package, hidapiConfig.cmake). "
      "scripts/build-windows.sh builds hidapi and vorlan.dll in one go; or point "
      "-Dhidapi_DIR=<prefix>/lib/cmake/hidapi at an installed static hidapi; "
      "or configure -DVORLAN_HIDAPI=simulated for the simulator test suite.")
  endif()
  set(VORLAN_HIDAPI_TARGET hidapi::winapi)
  if(NOT TARGET hidapi::winapi)
    set(VORLAN_HIDAPI_TARGET hidapi::hidapi)
  endif()
  get_target_property(VORLAN_HIDAPI_TYPE ${VORLAN_HIDAPI_TARGET} TYPE)
  if(NOT VORLAN_HIDAPI_TYPE STREQUAL "STATIC_LIBRARY")
    message(FATAL_ERROR "${VORLAN_HIDAPI_TARGET} is no static library (${VORLAN_HIDAPI_TYPE}); "
      "vorlan.dll carries hidapi inside: install hidapi as a static library")
  endif()

  # hidapi.h marks every hidapi function dllexport, so the objects of a
  # static hidapi carry export directives (.drectve sections) that would
  # add hid_version, hid_get_input_report and the like to the export table
  # beside the .def file. A copy of the archive without them keeps the
  # table to the .def file.
  set(VORLAN_HIDAPI_ARCHIVE ${CMAKE_CURRENT_BINARY_DIR}/hidapi-without-export-directives.a)
  add_custom_command(OUTPUT ${VORLAN_HIDAPI_ARCHIVE}
    COMMAND ${CMAKE_OBJCOPY} --remove-section=.drectve
            $<TARGET_FILE:${VORLAN_HIDAPI_TARGET}> ${VORLAN_HIDAPI_ARCHIVE}
    DEPENDS $<TARGET_FILE:${VORLAN_HIDAPI_TARGET}>
    COMMENT "Copying hidapi without its export directives"
    VERBATIM)
  add_custom_target(vorlan_hidapi_archive DEPENDS ${VORLAN_HIDAPI_ARCHIVE})
  add_library(vorlan_hidapi STATIC IMPORTED)
  set_target_properties(vorlan_hidapi PROPERTIES
    IMPORTED_LOCATION ${VORLAN_HIDAPI_ARCHIVE}
    INTERFACE_LINK_LIBRARIES
      "$<TARGET_PROPERTY:${VORLAN_HIDAPI_TARGET},INTERFACE_LINK_LIBRARIES>")

  vorlan_write_def_file(${VORLAN_DEF_FILE} vorlan.dll)
  add_library(vorlan SHARED $<TARGET_OBJECTS:vorlan_core> src/platform/pause.cpp ${VORLAN_DEF_FILE})
  target_link_libraries(vorlan PRIVATE vorlan_hidapi)
  add_dependencies(vorlan vorlan_hidapi_archive)
  # The library code compiles against the header of the hidapi it links.
  target_link_libraries(vorlan_core PRIVATE ${VORLAN_HIDAPI_TARGET})
elseif(VORLAN_HIDAPI STREQUAL "simulated")
  # The same export table under a name that cannot be taken for the product.
  set(VORLAN_DLL_NAME vorlan-simulated)
  set(VORLAN_DEF_FILE ${CMAKE_CURRENT_BINARY_DIR}/vorlan-simulated.def)
  vorlan_write_def_file(${VORLAN_DEF_FILE} vorlan-simulated.dll)
  add_library(vorlan SHARED $<TARGET_OBJECTS:vorlan_core> sim/hid_sim.cpp ${VORLAN_DEF_FILE})
  target_include_directories(vorlan PRIVATE sim)
else()
  message(FATAL_ERROR "VORLAN_HIDAPI is \"${VORLAN_HIDAPI}\"; use simulated or installed")
endif()

target_include_directories(vorlan PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  PRIVATE src ${HIDAPI_INCLUDE_DIR})
target_compile_definitions(vorlan PRIVATE VORLAN_BUILDING)
target_link_libraries(vorlan PRIVATE vorlan_build_flags)
set_target_properties(vorlan PROPERTIES PREFIX "" OUTPUT_NAME ${VORLAN_DLL_NAME}
  LINK_DEPENDS ${VORLAN_DEF_FILE})

# libgcc, libstdc++ and winpthread go inside the DLL; the C runtime (msvcrt
# or the UCRT) comes with Windows.
target_link_options(vorlan PRIVATE -static -static-libgcc -static-libstdc++)
