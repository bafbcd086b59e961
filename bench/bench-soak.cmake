# Soak run of Settings' popups (bench/soak_popups.sh builds it with the sanitizers and runs it);
# a plain program, not a Google Benchmark.
add_executable(soak_popups ${CMAKE_CURRENT_LIST_DIR}/soak_popups.cpp)
target_link_libraries(soak_popups PRIVATE settings_lib platform Qt6::Test)
