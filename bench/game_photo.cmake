kelv_bench(bench_game_photo SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_photo.cpp LINKS kelv_race_photo kelv_photo_screen)
# The photo shoot's update over a race world of the race world tests' disc.
target_sources(bench_game_photo PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/race_world_disc.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/spec_files.cpp ${PROJECT_SOURCE_DIR}/tests/support/spec_fixtures.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/program_fixtures.cpp ${PROJECT_SOURCE_DIR}/tests/support/game_volume.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/course_files.cpp ${PROJECT_SOURCE_DIR}/tests/support/car_file_builder.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/mdls_builder.cpp ${PROJECT_SOURCE_DIR}/tests/support/vif_writer.cpp)
target_link_libraries(bench_game_photo PRIVATE kelv_race kelv_sim)
