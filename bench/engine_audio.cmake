kelv_bench(bench_engine_audio SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_audio.cpp ${CMAKE_CURRENT_LIST_DIR}/allocation_count.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/sound_fixtures.cpp LINKS torv_audio torv_third_game_menus)
