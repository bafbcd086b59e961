# The jumper glyph, the option panel and the strict hexadecimal reader.
kx_add_test(test_twojumper SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_twojumper.cpp LIBS setupctrls Qt6::Test)
kx_add_test(test_radiopanel SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_radiopanel.cpp LIBS setupctrls Qt6::Test)
kx_add_test(test_hextext SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_hextext.cpp LIBS setupctrls)
