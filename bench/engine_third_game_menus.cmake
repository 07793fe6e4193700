kelv_bench(bench_engine_third_game_menus SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_third_game_menus.cpp LINKS torv_third_game_menus torv_vfs ZLIB::ZLIB)
target_sources(bench_engine_third_game_menus PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/font_files.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/imgs_builder.cpp ${PROJECT_SOURCE_DIR}/tests/support/vxcm_builder.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/tex1_builder.cpp ${PROJECT_SOURCE_DIR}/tests/support/game_volume.cpp)
