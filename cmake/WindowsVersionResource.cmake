# A VERSIONINFO resource from the project's version, so that Explorer shows
# the version of vorlan.dll and vorlan.exe and an installer can compare it.
#
#   vorlan_add_version_resource(TARGET ORIGINAL-FILE-NAME DESCRIPTION FILE-TYPE [COMMENTS])
# FILE-TYPE is VFT_DLL or VFT_APP; COMMENTS, when given, is the resource's
# Comments field (vorlan.exe says there whether it holds the test panel).
function(vorlan_add_version_resource target original_name description file_type)
  set(VORLAN_RC_COMMENTS_LINE "")
  if(ARGC GREATER 4)
    set(VORLAN_RC_COMMENTS_LINE "VALUE \"Comments\", \"${ARGV4}\"")
  endif()
  set(VORLAN_RC_ORIGINAL_NAME "${original_name}")
  set(VORLAN_RC_DESCRIPTION "${description}")
  set(VORLAN_RC_FILE_TYPE "${file_type}")
  get_filename_component(VORLAN_RC_INTERNAL_NAME "${original_name}" NAME_WE)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
