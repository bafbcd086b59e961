# SetupCtrls as an installed shared library with a CMake package: a developer's own program
# says find_package(SetupCtrls) and links SetupCtrls::SetupCtrls (which brings the platform
# layer with it).
include(CMakePackageConfigHelpers)

set(KX_SETUPCTRLS_VERSION 1.0.0)
set_target_properties(setupctrls PROPERTIES
  OUTPUT_NAME SetupCtrls
  EXPORT_NAME SetupCtrls
  VERSION ${KX_SETUPCTRLS_VERSION}
  SOVERSION 1
  # finds the platform layer beside itself wherever the prefix is
  INSTALL_RPATH "$ORIGIN")
add_library(SetupCtrls::SetupCtrls ALIAS setupctrls)

set(KX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/SetupCtrls)

# The installed headers, one by one: the public classes' headers and what they include. Adding
# one here makes it part of the interface (and of the ABI check's view, tests/abi).
set(kx_setupctrls_headers
  SetupCtrlsExport.h SetupCtrlsEnums.h
  BoardImage.h BoardHighlight.h HighlightGroup.h PopupForm.h RadioPanel.h TwoJumper.h HexText.h
  SetupSupporter.h CalibDisplay.h HelpForm.h PCIForm.h TechForm.h)
list(TRANSFORM kx_setupctrls_headers PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
set_target_properties(setupctrls PROPERTIES PUBLIC_HEADER "${kx_setupctrls_headers}")
install(TARGETS setupctrls EXPORT SetupCtrlsTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libsetupctrls NAMELINK_COMPONENT development
  PUBLIC_HEADER DESTINATION ${KX_INSTALL_INCLUDEDIR}/setupctrls COMPONENT development)
install(EXPORT SetupCtrlsTargets
  NAMESPACE SetupCtrls::
  DESTINATION ${KX_INSTALL_CMAKEDIR}
  COMPONENT development)

configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/SetupCtrlsConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/SetupCtrlsConfig.cmake
  INSTALL_DESTINATION ${KX_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/SetupCtrlsConfigVersion.cmake
  VERSION ${KX_SETUPCTRLS_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/SetupCtrlsConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/SetupCtrlsConfigVersion.cmake
  DESTINATION ${KX_INSTALL_CMAKEDIR}
  COMPONENT development)

# The Designer plugin, when Qt's Designer development files are there (Debian qt6-tools-dev;
# its CMake files also want libqt6opengl6-dev). The plugin needs only the plugin interfaces;
# QUiLoader (UiTools) is what loads forms with it at run time.
find_package(Qt6 QUIET COMPONENTS UiPlugin UiTools)
if(Qt6UiPlugin_FOUND AND Qt6UiTools_FOUND)
  add_subdirectory(designer)
else()
  message(STATUS "SetupCtrls: Qt Designer development files not found; no Designer plugin")
endif()
