kelv_bench(bench_engine_car_visuals
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_car_visuals.cpp ${PROJECT_SOURCE_DIR}/tests/support/car_file_builder.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/mdls_builder.cpp ${PROJECT_SOURCE_DIR}/tests/support/vif_writer.cpp
  LINKS torv_car_visuals torv_race)
# Third-game car model files from the test writers.
target_sources(bench_engine_car_visuals PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/car_model_files.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/vxm1_builder.cpp ${PROJECT_SOURCE_DIR}/tests/support/vxm1_model_fixture.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/tex1_builder.cpp)
