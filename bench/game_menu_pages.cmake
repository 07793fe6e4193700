kelv_bench(bench_game_menu_pages
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_menu_pages.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/font_files.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/layout_builder.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/tex1_builder.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/adch_assembler.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/spec_files.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/gpb_builder.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/xvfb.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/strb_builder.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/mdls_builder.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/vif_writer.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/mot1_builder.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/car_file_builder.cpp
  LINKS kelv_menu_pages)
