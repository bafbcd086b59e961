# The highlights' ring images: the four of Settings at their first paint, and one ring alone.
kx_add_bench(bench_highlights SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_highlights.cpp LIBS settings_lib setupctrls kx_bench_qt_main)
# RenderRing is a helper SetupCtrls keeps to itself (not exported): the benchmark compiles it in,
# with the library's floating-point setting.
target_sources(bench_highlights PRIVATE ${CMAKE_SOURCE_DIR}/setupctrls/Ring.cpp)
set_source_files_properties(${CMAKE_SOURCE_DIR}/setupctrls/Ring.cpp TARGET_DIRECTORY bench_highlights
  PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
