# Writes the completion script the built command makes for one shell:
#   cmake -DPROGRAM=... -DCOMPLETION_SHELL=bash|zsh|fish -DOUTPUT=... -P completion.cmake
# A failed run leaves no half-written script behind.
execute_process(COMMAND ${PROGRAM} --completion ${COMPLETION_SHELL}
                OUTPUT_FILE ${OUTPUT}.new RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUTPUT}.new)
  message(FATAL_ERROR "${PROGRAM} --completion ${COMPLETION_SHELL}: ${rc}")
endif()
file(RENAME ${OUTPUT}.new ${OUTPUT})
