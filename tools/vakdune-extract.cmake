# vakdune-extract: lists (and extracts) a ZIP archive with the archive component.
add_executable(vakdune-extract ${CMAKE_CURRENT_LIST_DIR}/vakdune-extract.cpp)
target_link_libraries(vakdune-extract PRIVATE vakdune_zip vakdune_tools_terminal
                                              vakdune_tools_command_line)
install(TARGETS vakdune-extract COMPONENT tools)
