# SPDX-License-Identifier: MIT
# Checks on the manual pages.
#   -DGROFF=... -DPAGE=file   the page renders with every groff warning on
#                             and prints nothing
#   -DMAN_DIR=...             each function the library exports
#                             (module_exports, cmake/module_facts.sh) has
#                             its own section 3 page
if(DEFINED PAGE)
  execute_process(COMMAND ${GROFF} -ww -z -man ${PAGE}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "${PAGE} does not render cleanly:\n${out}")
  endif()
else()
  include(${CMAKE_CURRENT_LIST_DIR}/../cmake/module_facts.cmake)
  foreach(function IN LISTS HASHTAB_module_export_names)
    if(NOT EXISTS ${MAN_DIR}/${function}.3)
      message(FATAL_ERROR "${function} is exported but has no page ${function}.3")
    endif()
  endforeach()
  if(NOT HASHTAB_module_export_names)
    message(FATAL_ERROR "no exported functions in cmake/module_facts.sh")
  endif()
endif()
