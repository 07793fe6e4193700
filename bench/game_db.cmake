kelv_bench(bench_game_db
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_db.cpp ${PROJECT_SOURCE_DIR}/tests/support/spec_files.cpp
  LINKS kelv_mod_cars kelv_db)
