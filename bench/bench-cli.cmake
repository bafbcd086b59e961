# kx-enc8 read: the tool's own work per sample of eight channels, the port library left out.
kx_add_bench(bench_cli SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_cli.cpp LIBS cli_lib counterchips tavix32_headers)
set_target_properties(bench_cli PROPERTIES AUTOMOC OFF)
