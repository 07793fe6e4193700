kelv_bench(bench_game_sim
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_sim.cpp ${CMAKE_CURRENT_LIST_DIR}/allocation_count.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/program_fixtures.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/spec_fixtures.cpp ${PROJECT_SOURCE_DIR}/tests/support/convert_fixtures.cpp ${PROJECT_SOURCE_DIR}/tests/support/spec_files.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/driving_car.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/forelap_steps.cpp ${PROJECT_SOURCE_DIR}/tests/support/forelap_fixture_field.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/course_files.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/game_volume.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/engine_course_files.cpp
  LINKS kelv_sim kelv_sim_ai kelv_course)
