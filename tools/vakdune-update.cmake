# vakdune-update: the window's job (descriptor, version check, download, installation)
# without a window, for scheduled runs.
add_executable(vakdune-update ${CMAKE_CURRENT_LIST_DIR}/vakdune-update.cpp)
target_link_libraries(vakdune-update PRIVATE vakdune_app_logic vakdune_platform_signature
                                             vakdune_tools_terminal vakdune_tools_command_line
                                             vakdune_tools_settings)
install(TARGETS vakdune-update COMPONENT tools)
