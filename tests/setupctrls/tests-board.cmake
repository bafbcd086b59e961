kx_add_test(test_board_image SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_board_image.cpp LIBS setupctrls)
