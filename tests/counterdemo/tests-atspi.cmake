# CounterDemo as a screen reader reads it, on a real accessibility bus.
if(TARGET CounterDemo)
  kx_add_atspi_walk(counterdemo CounterDemo)
endif()
