kelv_bench(bench_game_menu_widgets
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_menu_widgets.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/layout_builder.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/text_table_builder.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/adch_assembler.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/mot1_builder.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/strb_builder.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/tex1_builder.cpp
  LINKS kelv_menu_game)
