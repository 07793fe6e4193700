kelv_bench(bench_engine_race SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_race.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/flare_file.cpp ${PROJECT_SOURCE_DIR}/tests/support/vif_writer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/lamp_file.cpp ${PROJECT_SOURCE_DIR}/tests/support/course_files.cpp
  LINKS torv_race)
