kx_add_test(test_richtext SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_richtext.cpp LIBS setupctrls)
