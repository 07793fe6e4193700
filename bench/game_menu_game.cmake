kelv_bench(bench_game_menu_game
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_menu_game.cpp ${PROJECT_SOURCE_DIR}/tests/support/spec_files.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/sound_fixtures.cpp ${PROJECT_SOURCE_DIR}/tests/support/game_saves.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/text_table_builder.cpp
  LINKS kelv_menu_game)
