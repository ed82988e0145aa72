# Checks that FILE defines exactly the four exported functions and needs no
# C++ runtime.  MODE=object reads the symbol table, MODE=dynamic the dynamic
# symbol table of a shared library.  For an object it also checks that the
# module calls nothing but what the README lists: malloc, free, strcmp, the
# memset that compilers make of zeroing a slot array, assert's handler, and
# the processor detection of the compiler's runtime.
cmake_minimum_required(VERSION 3.16)
set(expected zelHashIntern zelHashSlot zelHashTableFree zelHashTableInit)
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
list(SORT found)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "${FILE} defines [${found}], expected [${expected}]")
endif()

execute_process(COMMAND ${NM} ${table_flag} -u ${FILE} OUTPUT_VARIABLE undefined)
if(undefined MATCHES "U (_Z|__cxa_|__gxx)")
  message(FATAL_ERROR "${FILE} needs the C++ runtime:\n${undefined}")
endif()
if(MODE STREQUAL "object")
  # _GLOBAL_OFFSET_TABLE_ is the linker's, named by 32-bit x86 PIC code;
  # __cpu_indicator_init and __cpu_model are the compiler runtime's
  # processor detection, which picks the x86-64 kernel at load time.
  set(allowed malloc free strcmp memset __assert_fail _GLOBAL_OFFSET_TABLE_
    __cpu_indicator_init __cpu_model)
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
message(STATUS "${FILE}: exports exactly ${found}")
