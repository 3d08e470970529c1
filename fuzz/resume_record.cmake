# The side file of a partial download, which anything may have written over.
add_executable(fuzz_resume_record ${CMAKE_CURRENT_LIST_DIR}/fuzz_resume_record.cpp)
target_link_libraries(fuzz_resume_record PRIVATE vakdune_app_logic vakdune_no_test_hooks)
target_link_options(fuzz_resume_record PRIVATE -fsanitize=fuzzer)
