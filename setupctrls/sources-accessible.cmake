# What assistive tools (screen readers) learn about the painted controls.
target_sources(setupctrls PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Accessible.cpp
)
