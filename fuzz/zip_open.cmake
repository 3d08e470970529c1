# fuzz_zip_open: arbitrary bytes opened as an archive from memory and listed.
add_executable(fuzz_zip_open ${CMAKE_CURRENT_LIST_DIR}/fuzz_zip_open.cpp)
target_link_libraries(fuzz_zip_open PRIVATE vakdune_zip)
target_link_options(fuzz_zip_open PRIVATE -fsanitize=fuzzer)
