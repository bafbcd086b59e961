target_sources(setupctrls PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TwoJumper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RadioPanel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HexText.cpp
)
