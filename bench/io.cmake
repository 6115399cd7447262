# Serial link benchmarks: sweeps over the simulators' pseudo-terminals and the idle cost of a
# GUI-thread wait. Qt parts only.
if(TARGET rfio AND RF_SIM_PTY)
  add_executable(bench_io ${CMAKE_CURRENT_LIST_DIR}/io_bench.cpp)
  target_compile_options(bench_io PRIVATE ${RF_WARNINGS})
  target_link_libraries(bench_io PRIVATE rfio rfsimports benchmark::benchmark)
  set_target_properties(bench_io PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
