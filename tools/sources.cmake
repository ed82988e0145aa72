# SPDX-License-Identifier: MIT
# internstat's sources in two parts, for the tool (tools/CMakeLists.txt),
# its unit tests (tests/tool) and its fuzz target (tests/fuzz), which build
# them on the module with its test seam.
#   internstat_stream_sources  reading, counting and the table's analysis
#   internstat_body_sources    internstatMain() and its output
set(internstat_stream_sources)
foreach(source allocation.cpp key_arena.cpp line_reader.cpp byte_scan.cpp key_hash.cpp key_counter.cpp
    seeded_hash.cpp seeded_counter.cpp table_analysis.cpp platform.cpp)
  list(APPEND internstat_stream_sources ${CMAKE_CURRENT_LIST_DIR}/${source})
endforeach()
set(internstat_body_sources)
foreach(source internstat.cpp options.cpp escape.cpp output_buffer.cpp report.cpp svg.cpp
    key_listing.cpp sample_keys.cpp)
  list(APPEND internstat_body_sources ${CMAKE_CURRENT_LIST_DIR}/${source})
endforeach()
