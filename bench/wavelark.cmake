# Wavelark main window: a 10 000-point sweep with the window shown (points per second and the
# longest stall of the event loop) and the start-up time to the first paint. Qt parts only.
if(TARGET wavelark_lib AND RF_SIM_PTY)
  add_executable(bench_wavelark ${CMAKE_CURRENT_LIST_DIR}/wavelark_bench.cpp)
  target_compile_options(bench_wavelark PRIVATE ${RF_WARNINGS})
  target_link_libraries(bench_wavelark PRIVATE wavelark_lib benchmark::benchmark)
  set_target_properties(bench_wavelark PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
