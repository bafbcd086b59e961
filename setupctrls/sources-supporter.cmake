# The setup supporter with its help, technical support and installed card windows and the
# calibration displays.
target_sources(setupctrls PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SetupSupporter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HelpForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TechForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PCIForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CalibDisplay.cpp
)
# The installed card list asks the bus driver library for the card count.
target_link_libraries(setupctrls PRIVATE driver)
