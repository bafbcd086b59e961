# The simulated card's cost per poll of eight counters, shared and private: 32 single port
# accesses, and the same counts through the chip library's transactions.
kx_add_bench(bench_tavix SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_tavix.cpp LIBS counterchips tavix32_sim_model)
# The transactions are the benchmark's own functions, found by the chip library at run time.
set_target_properties(bench_tavix PROPERTIES ENABLE_EXPORTS ON)
