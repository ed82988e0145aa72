# SPDX-License-Identifier: MIT
# Checks on the manual pages.
#   -DGROFF=... -DPAGE=file   the page renders with every groff warning on
#                             and prints nothing
#   -DMAP=... -DMAN_DIR=...   each function the version script exports has
#                             its own section 3 page
if(DEFINED PAGE)
  execute_process(COMMAND ${GROFF} -ww -z -man ${PAGE}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "${PAGE} does not render cleanly:\n${out}")
  endif()
else()
  file(STRINGS ${MAP} exported REGEX "^ +zel[A-Za-z]+;$")
  foreach(line IN LISTS exported)
    string(REGEX REPLACE "[ ;]" "" function "${line}")
    if(NOT EXISTS ${MAN_DIR}/${function}.3)
      message(FATAL_ERROR "${function} is exported but has no page ${function}.3")
    endif()
  endforeach()
  if(NOT exported)
    message(FATAL_ERROR "no exported functions found in ${MAP}")
  endif()
endif()
