kelv_bench(bench_engine_gs
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_gs.cpp ${PROJECT_SOURCE_DIR}/tests/support/tex1_builder.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/font_files.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/vif_writer.cpp ${PROJECT_SOURCE_DIR}/tests/support/vxm1_builder.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/vxm1_model_fixture.cpp
  LINKS torv_gs)
