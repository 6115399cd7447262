# Measurement analysis: matching optimiser searches, crystal distance table and grouping,
# filter analysis of a long track.
add_executable(bench_analysis ${CMAKE_CURRENT_LIST_DIR}/analysis_bench.cpp)
target_compile_options(bench_analysis PRIVATE ${RF_WARNINGS})
target_link_libraries(bench_analysis PRIVATE rfcore_analysis benchmark::benchmark
                      benchmark::benchmark_main)
set_target_properties(bench_analysis PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
