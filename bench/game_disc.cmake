kelv_bench(bench_game_disc
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_disc.cpp ${PROJECT_SOURCE_DIR}/tests/support/game_volume.cpp
  LINKS kelv_disc)
