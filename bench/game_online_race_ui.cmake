# The online race's overlays on SDL's software renderer, over an online race on the field ring.
kelv_bench(bench_game_online_race_ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_online_race_ui.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/net_ring.cpp ${PROJECT_SOURCE_DIR}/tests/support/field_disc.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/driving_car.cpp ${PROJECT_SOURCE_DIR}/tests/support/convert_fixtures.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/spec_fixtures.cpp ${PROJECT_SOURCE_DIR}/tests/support/program_fixtures.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/spec_files.cpp ${PROJECT_SOURCE_DIR}/tests/support/course_files.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/game_volume.cpp
  LINKS kelv_net kelv_sim kelv_sim_ai kelv_course torv_ui)
