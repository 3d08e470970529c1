# fuzz_zip_extract: arbitrary bytes opened from memory and extracted into a temporary folder.
add_executable(fuzz_zip_extract ${CMAKE_CURRENT_LIST_DIR}/fuzz_zip_extract.cpp)
target_link_libraries(fuzz_zip_extract PRIVATE vakdune_zip)
target_link_options(fuzz_zip_extract PRIVATE -fsanitize=fuzzer)
