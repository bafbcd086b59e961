target_sources(setupctrls PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BoardImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BoardTour.cpp
)
