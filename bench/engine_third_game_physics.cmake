kelv_bench(bench_engine_third_game_physics SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_third_game_physics.cpp ${PROJECT_SOURCE_DIR}/tests/support/phase_road.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/engine_course_files.cpp ${PROJECT_SOURCE_DIR}/tests/support/course_files.cpp
  LINKS torv_third_game_physics)
# The whole per-car tick: converter-made cars and the race's collision step.
target_sources(bench_engine_third_game_physics PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/phase_road_drive.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/third_car_database.cpp ${PROJECT_SOURCE_DIR}/tests/support/vxdt_builder.cpp)
target_link_libraries(bench_engine_third_game_physics PRIVATE torv_sim_collide torv_third_game_exact torv_third_game_data)
