kelv_bench(bench_game_menu_pages
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_menu_pages.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/font_files.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/layout_builder.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/tex1_builder.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/gpb_builder.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/xvfb.cpp
  LINKS kelv_menu_pages)
