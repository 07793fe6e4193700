kelv_bench(bench_engine_third_game_saves SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_third_game_saves.cpp
  LINKS torv_third_game_saves torv_third_game_cars torv_third_game_data torv_vfs torv_base)
# The text save's benchmark builds its career state over the career fixture's database.
target_sources(bench_engine_third_game_saves PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/third_car_database.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/third_part_rows.cpp ${PROJECT_SOURCE_DIR}/tests/support/vxdt_builder.cpp)
