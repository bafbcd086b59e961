# CounterDemo as a screen reader reads it, on a real accessibility bus; see tests/settings.
if(TARGET CounterDemo)
  find_program(KX_ATSPI_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT KX_ATSPI_PYTHON)
    set(KX_ATSPI_PYTHON python3)
  endif()
  add_test(NAME atspi_walk_counterdemo
           COMMAND ${KX_ATSPI_PYTHON} ${CMAKE_SOURCE_DIR}/tools/atspi-walk.py counterdemo $<TARGET_FILE:CounterDemo>)
  set_tests_properties(atspi_walk_counterdemo PROPERTIES SKIP_RETURN_CODE 77 RESOURCE_LOCK kx_atspi_display TIMEOUT 180)
endif()
