kelv_bench(bench_engine_race SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_race.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/flare_file.cpp ${PROJECT_SOURCE_DIR}/tests/support/vif_writer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/lamp_file.cpp ${PROJECT_SOURCE_DIR}/tests/support/course_files.cpp
  LINKS torv_race)
target_sources(bench_engine_race PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/xvfb.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/blbd_builder.cpp ${PROJECT_SOURCE_DIR}/tests/support/effect_files.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/tex1_builder.cpp)
target_link_libraries(bench_engine_race PRIVATE torv_render)
