kelv_bench(bench_game_race_visuals
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_race_visuals.cpp ${PROJECT_SOURCE_DIR}/tests/support/program_fixtures.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/spec_fixtures.cpp ${PROJECT_SOURCE_DIR}/tests/support/spec_files.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/car_file_builder.cpp ${PROJECT_SOURCE_DIR}/tests/support/mdls_builder.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/vif_writer.cpp ${PROJECT_SOURCE_DIR}/tests/support/mdls_script_builder.cpp
  LINKS kelv_race_visuals kelv_sim)
