# The recording port double: defines InPortB/OutPortB, logs every access, serves scripted reads.
add_library(recording_port STATIC ${CMAKE_CURRENT_LIST_DIR}/RecordingPort.cpp)
target_include_directories(recording_port PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(recording_port PUBLIC tavix32_headers)
set_target_properties(recording_port PROPERTIES AUTOMOC OFF)
# Programs look GrantedPortWindow up with dlsym: the test executable must export the double's.
target_link_options(recording_port INTERFACE LINKER:--export-dynamic-symbol=GrantedPortWindow)
