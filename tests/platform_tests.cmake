# Tests that only some targets build. Included by tests/CMakeLists.txt,
# where vorlan_tests is defined.

# 32-bit x86 (Linux and Windows): the exports called through the stack the
# way a cdecl host program calls them.
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$")
  target_sources(vorlan_tests PRIVATE cdecl_abi_test.cpp)
endif()

if(WIN32)
  # The card list with 16-bit wchar_t and Windows code pages.
  target_sources(vorlan_tests PRIVATE wide_card_list_test.cpp)

  if(TARGET vorlan)
    add_test(NAME windows_dll_exports
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_dll.sh ${CMAKE_OBJDUMP} $<TARGET_FILE:vorlan>
              ${VORLAN_EXPORT_LIST})
    # The shipped vorlan.dll, with the real hidapi: its own tests under wine.
    if(VORLAN_HIDAPI STREQUAL "installed")
      set_tests_properties(windows_dll_exports PROPERTIES LABELS windows-dll)
      add_subdirectory(windows)
    endif()
  endif()
endif()
