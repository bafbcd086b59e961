# The launcher's polkit action and the desktop entry that starts CounterDemo on the card through
# pkexec. Both name the installed launcher by its full path: pkexec matches the action on it.
if(TARGET kx-enc8-ports)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/com.tavix.kx_enc8.ports.policy.in
                 ${CMAKE_CURRENT_BINARY_DIR}/com.tavix.kx_enc8.ports.policy @ONLY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/com.tavix.kx_enc8.counterdemo-card.desktop.in
                 ${CMAKE_CURRENT_BINARY_DIR}/com.tavix.kx_enc8.counterdemo-card.desktop @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/com.tavix.kx_enc8.ports.policy
          DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/com.tavix.kx_enc8.counterdemo-card.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT desktop)
endif()
