# The simulated card's cost per poll (eight counters read, 32 port accesses), shared and private.
kx_add_bench(bench_tavix SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_tavix.cpp LIBS counterchips tavix32_sim_model)
