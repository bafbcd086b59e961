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
