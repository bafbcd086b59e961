# Settings as a screen reader reads it, on a real accessibility bus (Xvfb on a free display, a private D-Bus
# session, at-spi2-core). Skipped (exit 77) when those tools or the Python bindings are missing.
find_program(KX_ATSPI_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT KX_ATSPI_PYTHON)
  set(KX_ATSPI_PYTHON python3)
endif()
add_test(NAME atspi_walk_settings
         COMMAND ${KX_ATSPI_PYTHON} ${CMAKE_SOURCE_DIR}/tools/atspi-walk.py settings $<TARGET_FILE:Settings>)
set_tests_properties(atspi_walk_settings PROPERTIES SKIP_RETURN_CODE 77 RESOURCE_LOCK kx_atspi_display TIMEOUT 180)
