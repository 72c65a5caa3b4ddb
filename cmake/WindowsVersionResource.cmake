# A VERSIONINFO resource from the project's version, so that Explorer shows
# the version of vorlan.dll and vorlan.exe and an installer can compare it.
#
#   vorlan_add_version_resource(TARGET ORIGINAL-FILE-NAME DESCRIPTION FILE-TYPE)
# FILE-TYPE is VFT_DLL or VFT_APP.
function(vorlan_add_version_resource target original_name description file_type)
  set(VORLAN_RC_ORIGINAL_NAME "${original_name}")
  set(VORLAN_RC_DESCRIPTION "${description}")
  set(VORLAN_RC_FILE_TYPE "${file_type}")
  get_filename_component(VORLAN_RC_INTERNAL_NAME "${original_name}" NAME_WE)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
