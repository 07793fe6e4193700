kelv_bench(bench_engine_car_visuals
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_car_visuals.cpp ${PROJECT_SOURCE_DIR}/tests/support/car_file_builder.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/mdls_builder.cpp ${PROJECT_SOURCE_DIR}/tests/support/vif_writer.cpp
  LINKS torv_car_visuals torv_race)
