# CounterDemo on a port library that was given a window of ports by kx-enc8-ports.
kx_add_test(test_demo_granted_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_granted_window.cpp LIBS counterdemo_lib recording_port)
