# The highlights of the Settings main window: menu bar, popups, the tour.
kx_add_test(test_settings_highlights SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_settings_highlights.cpp LIBS settings_lib Qt6::Test)
