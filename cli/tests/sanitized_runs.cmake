# The built tool run under the sanitizers, its readers and the panel's
# threads with it, on simulated cards that fail (sanitized_tool.py, and
# sanitized_view.py in panel/tests). Any sanitizer report fails the test.
#   VORLAN_SANITIZE=ON      label sanitize-tool: record, read, the commands
#                           and view, each format; ASan and UBSan
#   VORLAN_SANITIZE=thread  label tsan: record of two cards, and view with
#                           page requests in parallel, the card commands
#                           and a page recording
# Included by tests/CMakeLists.txt in cli/.
if(NOT VORLAN_SANITIZE OR NOT TARGET vorlan-cli OR NOT TARGET vorlan_simulated_card)
  return()
endif()
if(NOT VORLAN_SYSTEM_PYTHON)
  find_program(VORLAN_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
endif()
if(NOT VORLAN_SYSTEM_PYTHON)
  find_program(VORLAN_SYSTEM_PYTHON NAMES python3 REQUIRED)
endif()
set(tool_runs ${VORLAN_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/sanitized_tool.py $<TARGET_FILE:vorlan-cli>)
set(view_runs ${VORLAN_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/cli/panel/tests/sanitized_view.py
    $<TARGET_FILE:vorlan-cli>)

if(VORLAN_SANITIZE STREQUAL "thread")
  add_test(NAME tsan_tool_record COMMAND ${tool_runs} record csv-long 2)
  set(runs tsan_tool_record)
  if(VORLAN_PANEL_BUILT)
    # Four cards, four threads of page requests; a recording in json-lines,
    # the format the other build stops in (sanitizer_watch.py).
    add_test(NAME tsan_tool_view COMMAND ${view_runs} json-lines 4 4)
    list(APPEND runs tsan_tool_view)
  endif()
  set(label tsan)
else()
  add_test(NAME sanitize_tool_commands COMMAND ${tool_runs} commands)
  set(runs sanitize_tool_commands)
  foreach(format csv-wide csv-long json-lines)
    add_test(NAME sanitize_tool_record_${format} COMMAND ${tool_runs} record ${format})
    list(APPEND runs sanitize_tool_record_${format})
    if(VORLAN_PANEL_BUILT)
      add_test(NAME sanitize_tool_view_${format} COMMAND ${view_runs} ${format})
      list(APPEND runs sanitize_tool_view_${format})
    endif()
  endforeach()
  set(label sanitize-tool)
endif()
# The cards keep real time: each test takes seconds, bounded here.
set_tests_properties(${runs} PROPERTIES LABELS ${label} TIMEOUT 300)
