kelv_bench(bench_game_mod_cars
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_mod_cars.cpp ${PROJECT_SOURCE_DIR}/tests/support/spec_files.cpp
  LINKS kelv_mod_cars kelv_db)
