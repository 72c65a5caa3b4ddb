# Makes one file from a program's help (cmake -P, at build time):
#   -DAWK=awk -DSCRIPT=help_to_man.awk|help_to_bash_completion.awk
#   -DTOOL=program -DNAME=name -DOUTPUT=file [-DGZIP_OUTPUT=file.gz]
#   [-DSUMMARY=...] [-DVERSION=...] [-DDATE=...] [-DSEE_ALSO=...]
get_filename_component(here ${CMAKE_SCRIPT_MODE_FILE} DIRECTORY)
set(partial ${OUTPUT}.partial)
execute_process(
  COMMAND ${AWK} -v tool=${TOOL} -v name=${NAME} -v "summary=${SUMMARY}"
    -v "version=${VERSION}" -v date=${DATE} -v "see_also=${SEE_ALSO}" -v output=${partial}
    -f ${here}/help_lib.awk -f ${here}/${SCRIPT}
  RESULT_VARIABLE failed)
if(failed)
  file(REMOVE ${partial})
  message(FATAL_ERROR "could not make ${OUTPUT} from the help of ${TOOL}")
endif()
file(RENAME ${partial} ${OUTPUT})
if(GZIP_OUTPUT)
  # -n: no name or time stamp inside, so that the same page gives the same file.
  execute_process(COMMAND gzip -9 -n -c ${OUTPUT} OUTPUT_FILE ${GZIP_OUTPUT} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${OUTPUT} failed")
  endif()
endif()
