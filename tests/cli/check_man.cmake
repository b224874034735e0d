# Fails when groff finds anything to warn about in the manual page.
execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z ${PAGE}
                ERROR_VARIABLE warnings RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff on ${PAGE}:\n${warnings}")
endif()
