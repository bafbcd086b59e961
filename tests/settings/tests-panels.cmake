# The option panels of the main window and their handlers.
kx_add_test(test_panels SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_panels.cpp LIBS settings_lib Qt6::Test)
