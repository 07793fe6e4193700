kelv_bench(bench_engine_third_game_data SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_third_game_data.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/third_car_database.cpp ${PROJECT_SOURCE_DIR}/tests/support/vxdt_builder.cpp
  LINKS torv_third_game_data)
target_sources(bench_engine_third_game_data PRIVATE ${CMAKE_CURRENT_LIST_DIR}/engine_third_game_data_goods.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/third_gcf.cpp ${PROJECT_SOURCE_DIR}/tests/support/third_part_rows.cpp)
