# SPDX-License-Identifier: MIT
# internstat's sources in two parts, for the tool (tools/CMakeLists.txt),
# its unit tests (tests/tool) and its fuzz target (tests/fuzz), which build
# them on the module with its test seam.  Each folder is one stage of the
# tool, and every include names its folder: "input/line_reader.h".
#   internstat_stream_sources  reading, keys, counting and the table's analysis
#   internstat_body_sources    internstatMain() and its output
#   internstat_system_libraries  what both need linked on this system
set(internstat_stream_sources)
foreach(source system/allocation.cpp system/platform.cpp
    input/line_reader.cpp input/byte_scan.cpp
    key/key_hash.cpp key/seeded_hash.cpp
    count/key_arena.cpp count/seeded_counter.cpp
    table/key_counter.cpp table/table_analysis.cpp)
  list(APPEND internstat_stream_sources ${CMAKE_CURRENT_LIST_DIR}/${source})
endforeach()
set(internstat_body_sources)
foreach(source internstat.cpp options.cpp intern_lines.cpp key/key_choice.cpp input/inputs.cpp input/progress.cpp
    input/sample_keys.cpp text/escape.cpp
    output/output_buffer.cpp output/output_file.cpp output/report.cpp output/svg.cpp output/key_listing.cpp)
  list(APPEND internstat_body_sources ${CMAKE_CURRENT_LIST_DIR}/${source})
endforeach()
# The system libraries those sources need beside the C and C++ runtimes,
# for whatever links them: on Windows, psapi, for the process's peak
# memory (system/platform.cpp).
set(internstat_system_libraries)
if(WIN32)
  set(internstat_system_libraries psapi)
endif()
