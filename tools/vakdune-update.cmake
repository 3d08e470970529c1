# vakdune-update: the window's job (descriptor, version check, download, installation)
# without a window, for scheduled runs. Its parts are a library of their own, so that the
# tests can build a copy of the program with the test-only stop points
# (tests/tools/CMakeLists.txt).
add_library(vakdune_update_program INTERFACE)
target_sources(vakdune_update_program INTERFACE ${CMAKE_CURRENT_LIST_DIR}/vakdune-update.cpp)
target_link_libraries(vakdune_update_program INTERFACE
  vakdune_app_logic vakdune_platform_signature vakdune_tools_terminal
  vakdune_tools_command_line vakdune_tools_settings)
add_executable(vakdune-update)
target_link_libraries(vakdune-update PRIVATE vakdune_update_program vakdune_program_test_hooks)
install(TARGETS vakdune-update COMPONENT tools)
