# Highlights: the ring and identifiers (no widgets), the marker, its popups and menus.
kx_add_test(test_ring SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ring.cpp LIBS setupctrls)
kx_add_test(test_highlight_popup SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_highlight_popup.cpp LIBS setupctrls Qt6::Test)
kx_add_test(test_board_highlight SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_board_highlight.cpp LIBS setupctrls Qt6::Test)
kx_add_test(test_highlight_menus SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_highlight_menus.cpp LIBS setupctrls Qt6::Test)
