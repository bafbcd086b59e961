# The highlights: the marker and its ring images, the link group with its popup state, the
# popup window, the menu entries.
target_sources(setupctrls PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Ring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BoardHighlight.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HighlightImages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HighlightGroup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HighlightMenu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PopupForm.cpp
)
# The ring's pixels are defined step by step in single precision; no fused multiply-add.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/Ring.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
