# Ohmfinch: a full sweep in the main window against the paced simulator. Qt parts only.
if(TARGET ohmfinch_lib AND RF_SIM_PTY)
  add_executable(bench_ohmfinch ${CMAKE_CURRENT_LIST_DIR}/ohmfinch_bench.cpp)
  target_compile_options(bench_ohmfinch PRIVATE ${RF_WARNINGS})
  target_link_libraries(bench_ohmfinch PRIVATE ohmfinch_lib rfsim benchmark::benchmark)
  set_target_properties(bench_ohmfinch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
