# The installation benchmark's driver: one direct or staged installation of a zip.
add_executable(install_bench ${CMAKE_CURRENT_LIST_DIR}/install_bench.cpp)
target_link_libraries(install_bench PRIVATE vakdune_app_logic vakdune_program_test_hooks)
