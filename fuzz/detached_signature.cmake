# The check of a descriptor's detached CMS signature, fed arbitrary bytes as the signature.
add_executable(fuzz_detached_signature ${CMAKE_CURRENT_LIST_DIR}/fuzz_detached_signature.cpp)
target_link_libraries(fuzz_detached_signature PRIVATE vakdune_platform_signature)
target_link_options(fuzz_detached_signature PRIVATE -fsanitize=fuzzer)
