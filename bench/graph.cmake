# Graph control: drawing dense tracks, appending points with repaints as a sweep does, the
# memory per stored point and the track text. Qt parts only.
if(TARGET rfui)
  add_executable(bench_graph ${CMAKE_CURRENT_LIST_DIR}/graph_bench.cpp)
  target_compile_options(bench_graph PRIVATE ${RF_WARNINGS})
  target_link_libraries(bench_graph PRIVATE rfui benchmark::benchmark)
  set_target_properties(bench_graph PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
