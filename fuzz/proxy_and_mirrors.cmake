# What the environment, the settings and a server say about the way to a mirror: the proxy
# variables and addresses, no_proxy lists, the mirror list and Retry-After.
add_executable(fuzz_proxy_and_mirrors ${CMAKE_CURRENT_LIST_DIR}/fuzz_proxy_and_mirrors.cpp)
target_link_libraries(fuzz_proxy_and_mirrors PRIVATE vakdune_app_logic)
target_link_options(fuzz_proxy_and_mirrors PRIVATE -fsanitize=fuzzer)
