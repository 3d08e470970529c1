# vakdune-fetch: the download path of the window (dispatch, FTP and HTTP with resume,
# activity log, completion check) from the command line.
add_executable(vakdune-fetch ${CMAKE_CURRENT_LIST_DIR}/vakdune-fetch.cpp)
target_link_libraries(vakdune-fetch PRIVATE vakdune_app_logic vakdune_tools_terminal
                                            vakdune_tools_command_line vakdune_tools_settings
                                            vakdune_program_test_hooks)
install(TARGETS vakdune-fetch COMPONENT tools)
