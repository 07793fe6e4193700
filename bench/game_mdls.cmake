kelv_bench(bench_game_mdls
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_mdls.cpp ${PROJECT_SOURCE_DIR}/tests/support/mdls_builder.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/vif_writer.cpp
  LINKS kelv_mdls)
