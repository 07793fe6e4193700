kelv_bench(bench_engine_third_game_career
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_third_game_career.cpp ${PROJECT_SOURCE_DIR}/tests/support/third_career_disc.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/third_car_database.cpp ${PROJECT_SOURCE_DIR}/tests/support/third_gcf.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/font_files.cpp ${PROJECT_SOURCE_DIR}/tests/support/tex1_builder.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/vxdt_builder.cpp
  LINKS torv_third_game_career)
# The career rules' benchmarks build their career data with the part row helpers.
target_sources(bench_engine_third_game_career PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/third_part_rows.cpp)
# The short edition's save benchmark runs the save code above the career library.
target_link_libraries(bench_engine_third_game_career PRIVATE torv_third_game_saves)
