kelv_bench(bench_game_race SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_race.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/strb_builder.cpp ${PROJECT_SOURCE_DIR}/tests/support/tex1_builder.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/rep4_builder.cpp
  LINKS kelv_race_logic)
target_sources(bench_game_race PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/course_files.cpp)
target_link_libraries(bench_game_race PRIVATE kelv_race_visuals)
