# SPDX-License-Identifier: MIT
# Checks that FILE defines exactly the exported functions (module_exports in
# cmake/module_facts.sh) and needs no C++ runtime.  MODE=object reads the
# symbol table, MODE=dynamic the dynamic symbol table of an ELF shared
# library, MODE=dll the export table of a Windows DLL (OBJDUMP: the target's
# objdump).  For an object it also checks that the module calls nothing but
# what cmake/module_facts.sh allows on the targets built with GNU
# toolchains; and, given OBJDUMP (Windows), that it marks nothing
# dllexport, so that a DLL linking the static library does not export the
# functions again.
cmake_minimum_required(VERSION 3.14)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/module_facts.cmake)
set(expected ${HASHTAB_module_export_names})
list(SORT expected)

# A DLL's exported names, the lines "[   n] name" that follow the heading of
# its name table; and the DLLs it imports from.
function(read_dll_exports file exports_var dlls_var)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${file}")
  endif()
  string(FIND "${headers}" "[Ordinal/Name Pointer] Table\n" heading)
  if(heading EQUAL -1)
    message(FATAL_ERROR "${file} has no export table")
  endif()
  string(SUBSTRING "${headers}" ${heading} -1 table)
  string(REGEX MATCHALL "[^\n]+" lines "${table}")
  list(REMOVE_AT lines 0)
  set(names "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^\t[[] *[0-9]+[]] (.+)$")
      break()
    endif()
    list(APPEND names ${CMAKE_MATCH_1})
  endforeach()
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
  string(REPLACE "DLL Name: " "" imports "${imports}")
  set(${exports_var} "${names}" PARENT_SCOPE)
  set(${dlls_var} "${imports}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "dll")
  read_dll_exports(${FILE} found imported_dlls)
  # A DLL of the C++ or the GCC runtime would have to ship beside it.
  foreach(dll IN LISTS imported_dlls)
    if(dll MATCHES "^(libstdc\\+\\+|libgcc|libwinpthread|msvcp|vcruntime)")
      message(FATAL_ERROR "${FILE} needs ${dll}; it may import only the C library and the system")
    endif()
  endforeach()
else()
  if(MODE STREQUAL "dynamic")
    set(table_flag -D)
  else()
    set(table_flag "")
  endif()
  execute_process(COMMAND ${NM} ${table_flag} -g --defined-only ${FILE}
    OUTPUT_VARIABLE defined RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${FILE}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${defined}")
  set(found "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.* ([^ ]+)$" "\\1" name "${line}")
    string(REGEX REPLACE "@.*$" "" name "${name}")
    # Not symbols of ours: the version script's node, and the hidden PIC
    # helpers that 32-bit x86 compilers add to every object.
    if(NOT name MATCHES "^(HASHTAB_|__x86\\.get_pc_thunk\\.)")
      list(APPEND found ${name})
    endif()
  endforeach()
endif()
list(SORT found)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "${FILE} defines [${found}], expected [${expected}]")
endif()

if(MODE STREQUAL "dll")
  message(STATUS "${FILE}: exports exactly ${found}, imports from ${imported_dlls}")
  return()
endif()

execute_process(COMMAND ${NM} ${table_flag} -u ${FILE} OUTPUT_VARIABLE undefined)
if(undefined MATCHES "U (_Z|__cxa_|__gxx)")
  message(FATAL_ERROR "${FILE} needs the C++ runtime:\n${undefined}")
endif()
if(MODE STREQUAL "object")
  set(allowed ${HASHTAB_module_calls} ${HASHTAB_module_calls_gnu})
  string(REGEX MATCHALL "U [^\n]+" imports "${undefined}")
  # The full key comparison is a call, which the tests' seam counts; a
  # compiler that expands strcmp inline leaves none.
  if(NOT imports MATCHES "(^|;)U strcmp(;|$)")
    message(FATAL_ERROR "${FILE} does not call strcmp: the compiler expanded it inline")
  endif()
  foreach(import IN LISTS imports)
    string(REGEX REPLACE "^U " "" name "${import}")
    if(NOT name IN_LIST allowed)
      # calloc in particular: a heap that provides only malloc and free
      # must serve every allocation.
      message(FATAL_ERROR "${FILE} calls ${name}; the module may call only [${allowed}]")
    endif()
  endforeach()
endif()
if(OBJDUMP)
  execute_process(COMMAND ${OBJDUMP} -h ${FILE} OUTPUT_VARIABLE sections)
  if(sections MATCHES "\\.drectve")
    message(FATAL_ERROR "${FILE} carries linker directives (dllexport); "
      "only the DLL's own object may")
  endif()
endif()
message(STATUS "${FILE}: exports exactly ${found}")
