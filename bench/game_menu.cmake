kelv_bench(bench_game_menu
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_menu.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/gpb_builder.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/knji_builder.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/layout_builder.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/memory_files.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/mot1_builder.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/menu_runtime_kit.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/adch_assembler.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/program_memory.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/tex1_builder.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/text_table_builder.cpp
  LINKS kelv_menu_game)
