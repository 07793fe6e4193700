kelv_bench(bench_engine_third_game_exact SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_third_game_exact.cpp
  ${CMAKE_CURRENT_LIST_DIR}/allocation_count.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/third_car_database.cpp ${PROJECT_SOURCE_DIR}/tests/support/vxdt_builder.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/third_pad_frames.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/race_course_file.cpp ${PROJECT_SOURCE_DIR}/tests/support/engine_course_files.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/course_files.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/start_course.cpp
  LINKS torv_third_game_exact)
