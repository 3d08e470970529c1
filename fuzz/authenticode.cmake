# The code signature check of downloaded packages, fed arbitrary bytes as the PE file.
add_executable(fuzz_authenticode ${CMAKE_CURRENT_LIST_DIR}/fuzz_authenticode.cpp)
target_link_libraries(fuzz_authenticode PRIVATE vakdune_platform_signature)
target_link_options(fuzz_authenticode PRIVATE -fsanitize=fuzzer)
