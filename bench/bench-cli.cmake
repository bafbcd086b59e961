# kx-enc8 read: the tool's own work per sample of eight channels, the port library left out.
kx_add_bench(bench_cli SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_cli.cpp LIBS cli_lib counterchips)
set_target_properties(bench_cli PROPERTIES AUTOMOC OFF)
target_include_directories(bench_cli PRIVATE ${CMAKE_SOURCE_DIR}/tavix32)
