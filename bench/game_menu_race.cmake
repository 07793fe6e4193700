kelv_bench(bench_game_menu_race
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_menu_race.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/spec_files.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/records_disc.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/race_data_db.cpp
  LINKS kelv_menu_game tomcrypt)
