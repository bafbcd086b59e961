# The recording port double: a shared library like the port library it stands in for, so that
# programs find its optional functions as they find the real ones and tests in any language can
# load it. Defines InPortB/OutPortB and the card transactions, logs every access, serves
# scripted reads.
add_library(recording_port SHARED ${CMAKE_CURRENT_LIST_DIR}/RecordingPort.cpp)
target_include_directories(recording_port PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(recording_port PUBLIC tavix32_headers)
set_target_properties(recording_port PROPERTIES AUTOMOC OFF)
