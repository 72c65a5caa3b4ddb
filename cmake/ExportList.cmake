# The library's export list is written once, in src/exports.txt: one name a
# line, the nine card functions of include/vorlan.h, then hidapi's eighteen
# public functions. Everything else that names the exports is made from it
# when the project is configured: the linker's version script of the ELF
# libraries and the module definition file of vorlan.dll. The export checks
# of the tests compare the built libraries against the same list.
set(VORLAN_EXPORT_LIST ${PROJECT_SOURCE_DIR}/src/exports.txt)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${VORLAN_EXPORT_LIST})
file(STRINGS ${VORLAN_EXPORT_LIST} VORLAN_EXPORTS REGEX "^[A-Za-z_][A-Za-z0-9_]*$")
file(STRINGS ${VORLAN_EXPORT_LIST} vorlan_export_lines)
if(NOT vorlan_export_lines STREQUAL VORLAN_EXPORTS)
  message(FATAL_ERROR "${VORLAN_EXPORT_LIST}: every line must be one C name, nothing else")
endif()

# vorlan_write_version_script(OUTPUT): a GNU ld version script that keeps
# the listed names global and every other symbol local.
function(vorlan_write_version_script output)
  set(text "/* Made from src/exports.txt when the project is configured. */\n{\n  global:\n")
  foreach(name IN LISTS VORLAN_EXPORTS)
    string(APPEND text "    ${name};\n")
  endforeach()
  string(APPEND text "  local: *;\n};\n")
  file(CONFIGURE OUTPUT ${output} CONTENT "${text}" @ONLY)
endfunction()

# vorlan_write_def_file(OUTPUT DLL): a module definition file that gives
# the DLL named DLL exactly the listed names, undecorated.
function(vorlan_write_def_file output dll)
  set(text "LIBRARY ${dll}\nEXPORTS\n")
  foreach(name IN LISTS VORLAN_EXPORTS)
    string(APPEND text "    ${name}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${output} CONTENT "${text}" @ONLY)
endfunction()

# vorlan_write_c_name_list(OUTPUT): the names as C string literals, one
# `"Name",` a line, to include into an array initialiser.
function(vorlan_write_c_name_list output)
  set(text "/* Made from src/exports.txt when the project is configured. */\n")
  foreach(name IN LISTS VORLAN_EXPORTS)
    string(APPEND text "\"${name}\",\n")
  endforeach()
  file(CONFIGURE OUTPUT ${output} CONTENT "${text}" @ONLY)
endfunction()
