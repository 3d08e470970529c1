# The settings file, which a user edits by hand and the tools read without Qt.
add_executable(fuzz_settings_file ${CMAKE_CURRENT_LIST_DIR}/fuzz_settings_file.cpp)
target_link_libraries(fuzz_settings_file PRIVATE vakdune_platform)
target_link_options(fuzz_settings_file PRIVATE -fsanitize=fuzzer)
