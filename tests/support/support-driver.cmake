# Stub driver libraries: each is libREZERE.so in a directory of its own, chosen
# by a test through LD_LIBRARY_PATH.
foreach(kind full partial)
  add_library(rezere_stub_${kind} SHARED ${CMAKE_CURRENT_LIST_DIR}/StubRezere.cpp)
  set_target_properties(rezere_stub_${kind} PROPERTIES
    OUTPUT_NAME REZERE
    NO_SONAME ON
    AUTOMOC OFF
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/stubs/${kind})
endforeach()
target_compile_definitions(rezere_stub_partial PRIVATE REZERE_STUB_WITHOUT_RELOUTPORTDWORD)
