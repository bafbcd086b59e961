foreach(t test_supporter_texts test_help_windows test_setup_supporter test_card_list test_calibration)
  kx_add_test(${t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${t}.cpp LIBS setupctrls)
endforeach()
# The card list test sets the bound driver entry points that live inside SetupCtrls.
target_include_directories(test_card_list PRIVATE ${CMAKE_SOURCE_DIR}/driver)
