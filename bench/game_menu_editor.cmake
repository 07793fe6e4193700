kelv_bench(bench_game_menu_editor
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_menu_editor.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/adch_assembler.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/layout_builder.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/memory_files.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/menu_runtime_kit.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/program_fixtures.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/spec_fixtures.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/spec_files.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/text_table_builder.cpp
  LINKS kelv_menu_editor)
