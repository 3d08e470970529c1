# bench_extract: runs bench/extract.sh against this build (not part of the test suite).
add_custom_target(bench_extract
  COMMAND ${PROJECT_SOURCE_DIR}/bench/extract.sh ${PROJECT_BINARY_DIR}
  DEPENDS vakdune-extract
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  USES_TERMINAL)
