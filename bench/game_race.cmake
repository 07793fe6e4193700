kelv_bench(bench_game_race SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_race.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/strb_builder.cpp ${PROJECT_SOURCE_DIR}/tests/support/tex1_builder.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/rep4_builder.cpp
  LINKS kelv_race_flow kelv_race_hud)
target_sources(bench_game_race PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/course_files.cpp)
target_link_libraries(bench_game_race PRIVATE kelv_race_visuals)
# The race HUD's text drawing over the HUD tests' synthetic disc.
target_sources(bench_game_race PRIVATE ${PROJECT_SOURCE_DIR}/tests/game/race/hud/race_hud_fixture.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/font_files.cpp ${PROJECT_SOURCE_DIR}/tests/support/gpb_builder.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/text_table_builder.cpp ${PROJECT_SOURCE_DIR}/tests/support/game_volume.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/program_fixtures.cpp ${PROJECT_SOURCE_DIR}/tests/support/vxcm_builder.cpp)
target_link_libraries(bench_game_race PRIVATE kelv_race kelv_sim)
# The shorter edition's HUD over its tests' synthetic disc.
target_sources(bench_game_race PRIVATE ${PROJECT_SOURCE_DIR}/tests/game/race/hud/forelap_hud_fixture.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/vxdt_builder.cpp ${PROJECT_SOURCE_DIR}/tests/support/imgs_builder.cpp)
# A car's draw items, display motion and light over the box car of the tests.
target_sources(bench_game_race PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/car_file_builder.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/mdls_builder.cpp ${PROJECT_SOURCE_DIR}/tests/support/vif_writer.cpp)
target_sources(bench_game_race PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/cipher_fixtures.cpp)
# A third-game car's visual from the test writers.
target_sources(bench_game_race PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/car_model_files.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/vxm1_builder.cpp ${PROJECT_SOURCE_DIR}/tests/support/vxm1_model_fixture.cpp)
# A race world built from a disc of the world tests' files.
target_sources(bench_game_race PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/race_world_disc.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/spec_files.cpp)
# Animated course models over the script set writer.
target_sources(bench_game_race PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/mdls_script_builder.cpp)
# The pit crew and the licence staff: their steps, and their draw items on Mesa's software
# Vulkan under a private X server.
target_sources(bench_game_race PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/pit_files.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/mot1_builder.cpp ${PROJECT_SOURCE_DIR}/tests/support/xvfb.cpp)
# Recorded races over the recorded-race tests' disc.
target_sources(bench_game_race PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/recorded_race_disc.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/spec_fixtures.cpp)
# The recorded races' driving ring and car.
target_sources(bench_game_race PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/driving_recorded_race.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/driving_car.cpp ${PROJECT_SOURCE_DIR}/tests/support/field_disc.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/convert_fixtures.cpp)
