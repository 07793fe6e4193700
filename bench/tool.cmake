kelv_bench(bench_tool
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tool.cpp ${PROJECT_SOURCE_DIR}/tests/support/game_volume.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/mdls_script_builder.cpp ${PROJECT_SOURCE_DIR}/tests/support/mdls_builder.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/vif_writer.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/adch_assembler.cpp
  LINKS kelv_tool kelv_sim kelv_disc kelv_script)
target_compile_definitions(bench_tool PRIVATE "KELVTOOL=\"$<TARGET_FILE:kelvtool>\"")
add_dependencies(bench_tool kelvtool)
# Headless field runs over the tool tests' synthetic ring, checked against their golden digests.
target_sources(bench_tool PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/field_disc.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/course_files.cpp ${PROJECT_SOURCE_DIR}/tests/support/spec_fixtures.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/spec_files.cpp ${PROJECT_SOURCE_DIR}/tests/support/program_fixtures.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/convert_fixtures.cpp)
# The ring's cars are the driving database car of the support builders.
target_sources(bench_tool PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/driving_car.cpp)
target_compile_definitions(bench_tool PRIVATE "KELV_STATE_HASH_GOLDEN=\"${PROJECT_SOURCE_DIR}/tests/tool/state_hash_ring.txt\"")
# The race command's requests over the tool tests' race-data disc.
target_sources(bench_tool PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/race_data_disc.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/car_file_builder.cpp ${PROJECT_SOURCE_DIR}/tests/support/rep4_builder.cpp)
# Licence demonstrations over the recorded-race volume.
target_sources(bench_tool PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/recorded_race_disc.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/cipher_fixtures.cpp ${PROJECT_SOURCE_DIR}/tests/support/race_world_disc.cpp)
target_link_libraries(bench_tool PRIVATE kelv_race_tool kelv_race_flow)
# The forelap command's search and the strobe-tree draw list.
target_sources(bench_tool PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/strb_builder.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/tex1_builder.cpp)
# The photo command's saved photos and card images.
target_sources(bench_tool PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/card_images.cpp)
# The sound command's offline renderer, WAV files, tuning estimate and survey.
target_sources(bench_tool PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/sound_fixtures.cpp)
# The catalogue and save commands' survey, float scan and save listing.
target_sources(bench_tool PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tool_saves.cpp ${PROJECT_SOURCE_DIR}/tests/support/catalogue_disc.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/layout_builder.cpp ${PROJECT_SOURCE_DIR}/tests/support/menu_runtime_kit.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/text_table_builder.cpp ${PROJECT_SOURCE_DIR}/tests/support/memory_files.cpp)
