# The rich-text reader of the help window.
target_sources(setupctrls PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/RichTextReader.h
  ${CMAKE_CURRENT_LIST_DIR}/RichTextReader.cpp)
