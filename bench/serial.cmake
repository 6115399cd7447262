# Receive line buffer throughput.
add_executable(bench_serial ${CMAKE_CURRENT_LIST_DIR}/serial_bench.cpp)
target_compile_options(bench_serial PRIVATE ${RF_WARNINGS})
target_link_libraries(bench_serial PRIVATE rfcore_serial benchmark::benchmark benchmark::benchmark_main)
set_target_properties(bench_serial PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
