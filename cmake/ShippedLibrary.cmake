# libvorlan.so: the library code with Debian's static hidapi-hidraw linked
# in whole, so that hidapi's public functions are exported beside the card
# functions. The version script keeps every other symbol local.
find_library(HIDAPI_HIDRAW_STATIC NAMES libhidapi-hidraw.a REQUIRED)
find_library(UDEV_LIBRARY NAMES udev REQUIRED)

add_library(vorlan SHARED $<TARGET_OBJECTS:vorlan_core> src/platform/pause.cpp)
target_include_directories(vorlan PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  PRIVATE src ${HIDAPI_INCLUDE_DIR})
target_compile_definitions(vorlan PRIVATE VORLAN_BUILDING)
target_link_libraries(vorlan PRIVATE vorlan_build_flags)
target_link_libraries(vorlan PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${HIDAPI_HIDRAW_STATIC}>"
  ${UDEV_LIBRARY})
set(VORLAN_VERSION_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/vorlan.map)
vorlan_write_version_script(${VORLAN_VERSION_SCRIPT})

# What every libvorlan*.so shares: the exports of the version script alone,
# its own calls bound inside it, the C++ runtime linked in, and the soname.
# A sanitized build uses the system's C++ runtime instead, the one the
# sanitizers' own runtimes load: a debug build's code unwinds, which pulls
# the runtime's exception support, with a pool of 72 KB that nothing frees,
# into a library with its own copy, and LeakSanitizer would report that
# pool at each unload.
function(vorlan_link_as_card_library target)
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${VORLAN_VERSION_SCRIPT}
    -Wl,--no-undefined
    -Wl,-Bsymbolic)
  if(NOT VORLAN_SANITIZE)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    # Its code may release what its own copy of the runtime holds.
    target_compile_definitions(${target} PRIVATE VORLAN_OWN_CXX_RUNTIME)
  endif()
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
    LINK_DEPENDS ${VORLAN_VERSION_SCRIPT}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

vorlan_link_as_card_library(vorlan)
