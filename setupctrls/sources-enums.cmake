# The enumerations published as properties (moc gives them their names for form designers).
target_sources(setupctrls PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SetupCtrlsEnums.h)
