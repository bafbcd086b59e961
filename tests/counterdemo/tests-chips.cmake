# The counter chip protocol, checked byte for byte against the recording port double.
kx_add_test(test_counterchips SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_counterchips.cpp
            LIBS counterdemo_lib recording_port)
