# fuzz_inflate_engines: arbitrary bytes inflated as an entry's deflate data by zlib and by
# ISA-L, which must agree.
add_executable(fuzz_inflate_engines ${CMAKE_CURRENT_LIST_DIR}/fuzz_inflate_engines.cpp)
target_link_libraries(fuzz_inflate_engines PRIVATE vakdune_zip)
target_link_options(fuzz_inflate_engines PRIVATE -fsanitize=fuzzer)
