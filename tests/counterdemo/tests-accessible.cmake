# What assistive tools read from the CounterDemo window.
kx_add_test(test_demo_accessible SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_demo_accessible.cpp LIBS counterdemo_lib recording_port)
