kelv_bench(bench_game_menu_game
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_menu_game.cpp ${PROJECT_SOURCE_DIR}/tests/support/spec_files.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/sound_fixtures.cpp ${PROJECT_SOURCE_DIR}/tests/support/game_saves.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/text_table_builder.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/lan_pages_kit.cpp ${PROJECT_SOURCE_DIR}/tests/support/menu_runtime_kit.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/adch_assembler.cpp ${PROJECT_SOURCE_DIR}/tests/support/layout_builder.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/memory_files.cpp
  LINKS kelv_menu_game kelv_net)
