# vorlan_build_flags: the compiler and linker flags every target of the
# project builds with, and none outside it. Each target links it privately.
#   -Wall -Wextra always, -Werror with VORLAN_WERROR (the test command's);
#   AddressSanitizer and UndefinedBehaviorSanitizer with VORLAN_SANITIZE
#   (ON), ThreadSanitizer with VORLAN_SANITIZE=thread; a fault stops the
#   program (no recovery), so a test that meets one fails;
#   libFuzzer's coverage and the same sanitizers with VORLAN_FUZZERS.
add_library(vorlan_build_flags INTERFACE)
target_compile_options(vorlan_build_flags INTERFACE -Wall -Wextra $<$<BOOL:${VORLAN_WERROR}>:-Werror>)
if(VORLAN_SANITIZE STREQUAL "thread")
  target_compile_options(vorlan_build_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(vorlan_build_flags INTERFACE -fsanitize=thread)
elseif(VORLAN_SANITIZE)
  target_compile_options(vorlan_build_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(vorlan_build_flags INTERFACE -fsanitize=address,undefined)
endif()
if(VORLAN_FUZZERS)
  target_compile_options(vorlan_build_flags INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
  target_link_options(vorlan_build_flags INTERFACE -fsanitize=address,undefined)
endif()

# Links vorlan_build_flags into every target built in the given source
# directories (relative to the project's root) and the directories below
# them, for lists that do not link it themselves. Directories not added to
# this build are skipped.
function(vorlan_link_build_flags_in_directories)
  get_property(added DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  set(pending)
  foreach(directory IN LISTS ARGN)
    if("${PROJECT_SOURCE_DIR}/${directory}" IN_LIST added)
      list(APPEND pending "${PROJECT_SOURCE_DIR}/${directory}")
    endif()
  endforeach()
  while(pending)
    list(POP_FRONT pending directory)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        target_link_libraries(${target} PRIVATE vorlan_build_flags)
      endif()
    endforeach()
    get_property(below DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${below})
  endwhile()
endfunction()
