# Peak resident memory of Settings at its first paint (settings_memory) beside a bare Qt window
# with a menu bar showing the same photograph (bare_photo_window); settings_memory.sh runs both.
add_executable(settings_memory ${CMAKE_CURRENT_LIST_DIR}/settings_memory.cpp)
target_include_directories(settings_memory PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(settings_memory PRIVATE settings_lib)

add_executable(bare_photo_window ${CMAKE_CURRENT_LIST_DIR}/bare_photo_window.cpp)
target_include_directories(bare_photo_window PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(bare_photo_window PRIVATE platform Qt6::Widgets)
qt_add_resources(bare_photo_window bare_photo
  PREFIX /settings
  BASE ${CMAKE_SOURCE_DIR}/assets
  FILES ${CMAKE_SOURCE_DIR}/assets/KX-ENC8.jpg
)
