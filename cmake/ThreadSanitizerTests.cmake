# The ThreadSanitizer build (VORLAN_SANITIZE=thread): each of the tool's
# unit test programs whole under ThreadSanitizer, labelled tsan (ctest -L
# tsan), beside the runs of the tool that cli/tests/sanitized_runs.cmake
# labels so. The programs are found by name, so that a new one of the run
# layer (vorlan_run...) is taken up without a line here:
#   vorlan_cli_tests, vorlan_panel_tests, every vorlan_run* program, and
#   the stations' (vorlan_station_tests; vorlan_mqtt_link_tests, whose
#   link has a network thread of its own).
# The target vorlan_tsan_tests builds them with the tool and the simulated
# card library, and nothing else.
if(NOT VORLAN_SANITIZE STREQUAL "thread" OR NOT VORLAN_TESTS)
  return()
endif()

add_custom_target(vorlan_tsan_tests)
foreach(target vorlan-cli vorlan_simulated_card)
  if(TARGET ${target})
    add_dependencies(vorlan_tsan_tests ${target})
  endif()
endforeach()

set(pending "${PROJECT_SOURCE_DIR}/cli")
while(pending)
  list(POP_FRONT pending directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" AND target MATCHES
       "^(vorlan_cli_tests|vorlan_panel_tests|vorlan_run.*|vorlan_station_tests|vorlan_mqtt_link_tests)$")
      add_dependencies(vorlan_tsan_tests ${target})
      # A report stops the program with ThreadSanitizer's exit code (66).
      add_test(NAME tsan_${target} COMMAND ${target})
      set_tests_properties(tsan_${target} PROPERTIES LABELS tsan
        ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
    endif()
  endforeach()
  get_property(below DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  list(APPEND pending ${below})
endwhile()
