kelv_bench(bench_engine_third_game_sound SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_third_game_sound.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/sound_fixtures.cpp ${PROJECT_SOURCE_DIR}/tests/support/spu_samples.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/memory_files.cpp
  LINKS torv_third_game_sound torv_audio)
