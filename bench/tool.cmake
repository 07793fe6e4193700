kelv_bench(bench_tool
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tool.cpp ${PROJECT_SOURCE_DIR}/tests/support/game_volume.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/mdls_script_builder.cpp ${PROJECT_SOURCE_DIR}/tests/support/mdls_builder.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/vif_writer.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/adch_assembler.cpp
  LINKS kelv_tool kelv_sim kelv_disc kelv_script)
target_compile_definitions(bench_tool PRIVATE "KELVTOOL=\"$<TARGET_FILE:kelvtool>\"")
add_dependencies(bench_tool kelvtool)
