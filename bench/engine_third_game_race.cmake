kelv_bench(bench_engine_third_game_race
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_third_game_race.cpp ${PROJECT_SOURCE_DIR}/tests/support/course_files.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/engine_course_files.cpp ${CMAKE_CURRENT_LIST_DIR}/allocation_count.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/third_car_database.cpp ${PROJECT_SOURCE_DIR}/tests/support/vxdt_builder.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/phase_road.cpp ${PROJECT_SOURCE_DIR}/tests/support/phase_road_drive.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/vx2k_encoder.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/race_course_file.cpp
  LINKS torv_third_game_race)
