# The download benchmark's driver: one FTP or HTTP download with the network components.
add_executable(download_bench ${CMAKE_CURRENT_LIST_DIR}/download_bench.cpp)
target_link_libraries(download_bench PRIVATE vakdune_net)
