# Writes the standard output of a command to a file (cmake -P, at build
# time), whole or not at all:
#   cmake -DOUTPUT=file [-DGZIP_OUTPUT=file.gz] [-DRELEASE_DATE=YYYY-MM-DD]
#         [-DWORKING_DIRECTORY=dir] -P generate.cmake -- PROGRAM ARGS...
# RELEASE_DATE replaces the date of a manual page's title line;
# WORKING_DIRECTORY is where PROGRAM runs.
set(command "")
set(seen_dashes FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(seen_dashes)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(seen_dashes TRUE)
  endif()
endforeach()
set(partial ${OUTPUT}.partial)
if(NOT WORKING_DIRECTORY)
  set(WORKING_DIRECTORY .)
endif()
execute_process(COMMAND ${command} OUTPUT_FILE ${partial} RESULT_VARIABLE failed
                WORKING_DIRECTORY ${WORKING_DIRECTORY})
if(failed)
  file(REMOVE ${partial})
  message(FATAL_ERROR "could not make ${OUTPUT}: ${command} failed (${failed})")
endif()
if(RELEASE_DATE)
  file(READ ${partial} page)
  string(REGEX REPLACE "(\n\\.TH [^ ]+ \"?1\"? )\"[^\"]*\"" "\\1\"${RELEASE_DATE}\"" page "${page}")
  file(WRITE ${partial} "${page}")
endif()
file(RENAME ${partial} ${OUTPUT})
if(GZIP_OUTPUT)
  # -n: no name or time stamp inside, so that the same page gives the same file.
  execute_process(COMMAND gzip -9 -n -c ${OUTPUT} OUTPUT_FILE ${GZIP_OUTPUT} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${OUTPUT} failed")
  endif()
endif()
