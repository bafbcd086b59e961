# What assistive tools read from the painted controls.
kx_add_test(test_setupctrls_accessible SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_accessible.cpp LIBS setupctrls Qt6::Test)
