# SPDX-License-Identifier: MIT
# The README's code blocks that the tests build and run.  A block is named by
# an HTML comment on the line before its opening fence, which the rendered
# README does not show:
#
#   <!-- block: example.c -->
#   ```c
#   ...
#   ```
#
# hashtab_readme_block(README NAME VARIABLE) sets VARIABLE to the block's
# lines, each ending in a newline; a name missing or used twice is an error.
# As a script it writes the block to a file, or checks that a file is the
# block, byte for byte (the file's SPDX licence line aside):
#   cmake -DREADME=README.md -DBLOCK=NAME -DOUT=FILE -P tests/readme_block.cmake
#   cmake -DREADME=README.md -DBLOCK=NAME -DEXPECT=FILE -P tests/readme_block.cmake
function(hashtab_readme_block readme name variable)
  file(READ "${readme}" text)
  set(marker "<!-- block: ${name} -->\n```")
  string(FIND "${text}" "${marker}" first)
  string(FIND "${text}" "${marker}" last REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL last)
    message(FATAL_ERROR "${readme}: block ${name} is not there exactly once")
  endif()
  string(LENGTH "${marker}" length)
  math(EXPR first "${first} + ${length}")
  string(SUBSTRING "${text}" ${first} -1 text)
  string(FIND "${text}" "\n" start)  # the end of the fence line
  math(EXPR start "${start} + 1")
  string(SUBSTRING "${text}" ${start} -1 text)
  string(FIND "${text}" "\n```\n" end)
  if(end EQUAL -1)
    message(FATAL_ERROR "${readme}: block ${name} has no closing fence")
  endif()
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${text}" 0 ${end} text)
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  hashtab_readme_block("${README}" "${BLOCK}" block)
  if(DEFINED OUT)
    file(WRITE "${OUT}" "${block}")
    return()
  endif()
  file(READ "${EXPECT}" text)
  string(REGEX REPLACE "^[^\n]*SPDX-License-Identifier[^\n]*\n" "" text "${text}")
  if(NOT text STREQUAL block)
    message(FATAL_ERROR "${EXPECT} is not the README's block ${BLOCK}:\n${text}\n"
      "the README's:\n${block}")
  endif()
endif()
