# kx-enc8-ports: its decisions behind the system-call seam, and the real binary on this machine.
if(TARGET kx-enc8-ports)
  kx_add_test(test_launcher SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_launcher.cpp LIBS kx_ports_core)

  add_executable(kx_status_reporter ${CMAKE_CURRENT_LIST_DIR}/status_reporter.cpp)
  set_target_properties(kx_status_reporter PROPERTIES AUTOMOC OFF)
  kx_add_test(test_launcher_run SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_launcher_run.cpp)
  target_compile_definitions(test_launcher_run PRIVATE
    KX_ENC8_PORTS="$<TARGET_FILE:kx-enc8-ports>"
    STATUS_REPORTER="$<TARGET_FILE:kx_status_reporter>"
    IOPERM_REFUSER="$<TARGET_FILE:ioperm_refuser>"
    HARDWARE_DIR="$<TARGET_FILE_DIR:tavix32_hw>")
  add_dependencies(test_launcher_run kx-enc8-ports kx_status_reporter ioperm_refuser tavix32_hw)
endif()

# The launcher's desktop entry and polkit action as configured for this install prefix.
find_program(KX_DESKTOP_FILE_VALIDATE desktop-file-validate)
find_program(KX_XMLLINT xmllint)
if(TARGET kx-enc8-ports AND KX_DESKTOP_FILE_VALIDATE AND KX_XMLLINT)
  add_test(NAME launcher_packaging_files COMMAND sh -c
    "set -e; ${KX_DESKTOP_FILE_VALIDATE} \"$1\"; ${KX_XMLLINT} --noout \"$2\"; grep -qF \"exec.path\\\">$3<\" \"$2\""
    sh ${CMAKE_BINARY_DIR}/packaging/com.tavix.kx_enc8.counterdemo-card.desktop
       ${CMAKE_BINARY_DIR}/packaging/com.tavix.kx_enc8.ports.policy
       ${CMAKE_INSTALL_FULL_BINDIR}/kx-enc8-ports)
endif()
