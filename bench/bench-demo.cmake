# One polling step of the CounterDemo window on the simulated card. The processor time of the
# running program is measured by cpu_while_polling.sh.
kx_add_bench(bench_demo_poll SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_demo_poll.cpp LIBS counterdemo_lib counterchips tavix32 kx_bench_qt_main)
