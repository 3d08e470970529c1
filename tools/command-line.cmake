# The command line shared by the front ends: options as a table, --help, --version and
# the usage on bad arguments.
add_library(vakdune_tools_command_line STATIC ${CMAKE_CURRENT_LIST_DIR}/CommandLine.cpp)
target_include_directories(vakdune_tools_command_line PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vakdune_tools_command_line PUBLIC vakdune_version)
