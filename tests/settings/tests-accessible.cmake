# What assistive tools read from the Settings window.
kx_add_test(test_settings_accessible SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_accessible_names.cpp LIBS settings_lib Qt6::Test)
