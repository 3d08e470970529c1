# The update descriptor's reader with its [Signed] section, and the signing mirror's copy.
add_executable(fuzz_update_descriptor ${CMAKE_CURRENT_LIST_DIR}/fuzz_update_descriptor.cpp)
target_link_libraries(fuzz_update_descriptor PRIVATE vakdune_app_logic)
target_link_options(fuzz_update_descriptor PRIVATE -fsanitize=fuzzer)
