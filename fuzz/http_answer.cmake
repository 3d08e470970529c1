# Arbitrary bytes as the answer to a HEAD and a GET, over an in-memory peer.
add_executable(fuzz_http_answer ${CMAKE_CURRENT_LIST_DIR}/fuzz_http_answer.cpp)
target_link_libraries(fuzz_http_answer PRIVATE vakdune_net vakdune_testing)
target_link_options(fuzz_http_answer PRIVATE -fsanitize=fuzzer)
