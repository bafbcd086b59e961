foreach(t test_supporter_texts test_help_windows)
  kx_add_test(${t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${t}.cpp LIBS setupctrls)
endforeach()
