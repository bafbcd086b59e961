# The CounterDemo window, its dials and channel settings, on the recording port double.
kx_add_test(test_demo_dial SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_dial.cpp LIBS counterdemo_lib recording_port)
kx_add_test(test_demo_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_demo_window.cpp LIBS counterdemo_lib recording_port)
kx_add_test(test_demo_channels SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_channel_settings.cpp LIBS counterdemo_lib recording_port)
