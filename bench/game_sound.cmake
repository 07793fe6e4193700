kelv_bench(bench_game_sound SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_sound.cpp ${PROJECT_SOURCE_DIR}/tests/support/sound_fixtures.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/spu_samples.cpp ${CMAKE_CURRENT_LIST_DIR}/allocation_count.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/game_volume.cpp ${PROJECT_SOURCE_DIR}/tests/support/course_files.cpp
  LINKS kelv_sound)
