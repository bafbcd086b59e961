kx_add_test(test_main_form SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_main_form.cpp LIBS settings_lib)
