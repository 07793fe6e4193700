kelv_bench(bench_engine_third_game_overlays SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_third_game_overlays.cpp
  LINKS torv_third_game_overlays torv_vfs ZLIB::ZLIB)
target_sources(bench_engine_third_game_overlays PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/font_files.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/tex1_builder.cpp)
