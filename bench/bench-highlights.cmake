# The highlights' ring images: the four of Settings at their first paint, and one ring alone.
kx_add_bench(bench_highlights SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_highlights.cpp LIBS settings_lib setupctrls kx_bench_qt_main)
