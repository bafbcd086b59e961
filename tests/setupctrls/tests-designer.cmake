# The Qt Designer plugin: loaded as Designer loads it, its widgets made in design mode.
if(TARGET setupctrls_designer)
  find_package(Qt6 REQUIRED COMPONENTS Designer UiPlugin)
  kx_add_test(test_designer_plugin SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_designer_plugin.cpp
              LIBS setupctrls Qt6::Test Qt6::UiPlugin Qt6::Designer)
  target_compile_definitions(test_designer_plugin PRIVATE
    KX_DESIGNER_PLUGIN="$<TARGET_FILE:setupctrls_designer>"
    KX_SETUPCTRLS_HEADERS="${CMAKE_SOURCE_DIR}/setupctrls")
  add_dependencies(test_designer_plugin setupctrls_designer)
endif()

# The installed package works for a program of one's own (installs into the build tree only).
# The programs checked for a private copy of the platform layer: the plugin test too, when
# Designer's files are there to build it.
set(kx_package_programs $<TARGET_FILE:Settings> $<TARGET_FILE:CounterDemo>)
if(TARGET test_designer_plugin)
  list(APPEND kx_package_programs $<TARGET_FILE:test_designer_plugin>)
endif()
add_test(NAME test_setupctrls_package COMMAND ${CMAKE_COMMAND}
  -DBUILD=${CMAKE_BINARY_DIR} -DSOURCE=${CMAKE_SOURCE_DIR}
  -DWORK=${CMAKE_CURRENT_BINARY_DIR}/package-consumer
  "-DPROGRAMS=${kx_package_programs}"
  -P ${CMAKE_CURRENT_LIST_DIR}/PackageConsumer.cmake)
set_tests_properties(test_setupctrls_package PROPERTIES TIMEOUT 600)
