# The terminal's boxes, progress line and download display, one piece for the front ends.
add_library(vakdune_tools_terminal STATIC ${CMAKE_CURRENT_LIST_DIR}/TerminalDialogs.cpp
                                          ${CMAKE_CURRENT_LIST_DIR}/TerminalDownloadView.cpp
                                          ${CMAKE_CURRENT_LIST_DIR}/TerminalProgressLine.cpp)
target_include_directories(vakdune_tools_terminal PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vakdune_tools_terminal PUBLIC vakdune_platform)
