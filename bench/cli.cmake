# Console tool figures: start of a tool to its first command on the wire, and a paced
# 2001-point impedance sweep against the vnasim program (time over the link time, CPU share).
if(TARGET ohmfinch-cli AND TARGET vnasim)
  add_executable(bench_cli ${CMAKE_CURRENT_LIST_DIR}/cli_bench.cpp)
  target_compile_options(bench_cli PRIVATE ${RF_WARNINGS})
  target_link_libraries(bench_cli PRIVATE benchmark::benchmark)
  target_compile_definitions(bench_cli PRIVATE OHMFINCH_CLI_PATH="$<TARGET_FILE:ohmfinch-cli>"
                             VNASIM_PATH="$<TARGET_FILE:vnasim>")
  add_dependencies(bench_cli ohmfinch-cli vnasim)
  set_target_properties(bench_cli PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
