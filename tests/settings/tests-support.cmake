# The setup supporter of the Settings main window.
kx_add_test(test_main_form_support SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_main_form_support.cpp LIBS settings_lib Qt6::Test)
