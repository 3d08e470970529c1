# The settings file as the command-line tools read it: --config or the user's file, and
# the problems of a bad one on standard error.
add_library(vakdune_tools_settings STATIC ${CMAKE_CURRENT_LIST_DIR}/ToolSettings.cpp)
target_include_directories(vakdune_tools_settings PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vakdune_tools_settings PUBLIC vakdune_platform)
