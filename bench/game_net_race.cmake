# The field ring's sources, for the benchmarks of the online race.
set(kelv_bench_net_ring_sources
          ${PROJECT_SOURCE_DIR}/tests/support/net_ring.cpp ${PROJECT_SOURCE_DIR}/tests/support/field_disc.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/driving_car.cpp ${PROJECT_SOURCE_DIR}/tests/support/convert_fixtures.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/spec_fixtures.cpp ${PROJECT_SOURCE_DIR}/tests/support/program_fixtures.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/spec_files.cpp ${PROJECT_SOURCE_DIR}/tests/support/course_files.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/game_volume.cpp)
# The online race's remote cars over the field ring's turbo cars.
kelv_bench(bench_game_net_race SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_net_race.cpp ${kelv_bench_net_ring_sources}
  LINKS kelv_net kelv_sim kelv_sim_ai kelv_course)
