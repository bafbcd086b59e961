# The real card's lock alone: a transaction's begin and end on the hardware library, its port
# instructions behind the seam (no card needed), its lock in a folder of the benchmark's own.
if(TARGET tavix32_hw)
  add_library(tavix32_hw_bench SHARED ${CMAKE_SOURCE_DIR}/tavix32/HardwarePorts.cpp)
  target_link_libraries(tavix32_hw_bench PRIVATE tavix32_headers kx_enc8_card Threads::Threads)
  target_compile_definitions(tavix32_hw_bench PRIVATE KX_TAVIX_PORT_SEAM
    KX_ENC8_LOCK_DIR="${CMAKE_CURRENT_BINARY_DIR}/cardlock-run")
  set_target_properties(tavix32_hw_bench PROPERTIES OUTPUT_NAME tavix32 SOVERSION 1 AUTOMOC OFF
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/cardlock-lib CXX_VISIBILITY_PRESET hidden)
  kx_add_bench(bench_cardlock SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_cardlock.cpp LIBS tavix32_hw_bench tavix32_headers)
  set_target_properties(bench_cardlock PROPERTIES AUTOMOC OFF)
endif()
