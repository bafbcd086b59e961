# Settings as a screen reader reads it, on a real accessibility bus.
kx_add_atspi_walk(settings Settings)
