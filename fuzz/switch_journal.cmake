# The switch journal a start-up reads after a crash, fed arbitrary bytes.
add_executable(fuzz_switch_journal ${CMAKE_CURRENT_LIST_DIR}/fuzz_switch_journal.cpp)
target_link_libraries(fuzz_switch_journal PRIVATE vakdune_app_logic vakdune_no_test_hooks)
target_link_options(fuzz_switch_journal PRIVATE -fsanitize=fuzzer)
