# SPDX-License-Identifier: MIT
# Reads cmake/module_facts.sh: each line NAME=(WORD...) there becomes the
# list HASHTAB_NAME here.  Included by the top CMakeLists.txt and by
# tests/check_exports.cmake.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/module_facts.sh hashtab_fact_lines REGEX "^[a-z_0-9]+=[(]")
foreach(hashtab_fact_line IN LISTS hashtab_fact_lines)
  if(NOT hashtab_fact_line MATCHES "^([a-z_0-9]+)=[(]([^)]*)[)]$")
    message(FATAL_ERROR "cmake/module_facts.sh: not NAME=(WORD...): ${hashtab_fact_line}")
  endif()
  string(REGEX REPLACE " +" ";" HASHTAB_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
# A build configures again when the facts change.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/module_facts.sh)
endif()
# The exported functions' names alone, without their version nodes.
list(TRANSFORM HASHTAB_module_exports REPLACE "@.*$" "" OUTPUT_VARIABLE HASHTAB_module_export_names)
