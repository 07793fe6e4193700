kelv_bench(bench_game_menu_actors SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_menu_actors.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/layout_builder.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/font_files.cpp ${PROJECT_SOURCE_DIR}/tests/support/tex1_builder.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/strb_builder.cpp
  LINKS kelv_menu_game)
