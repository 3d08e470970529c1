# FTP replies from an untrusted server: the reply reader and the login dialogue.
add_executable(fuzz_ftp_reply ${CMAKE_CURRENT_LIST_DIR}/fuzz_ftp_reply.cpp)
target_link_libraries(fuzz_ftp_reply PRIVATE vakdune_net vakdune_testing)
target_link_options(fuzz_ftp_reply PRIVATE -fsanitize=fuzzer)
