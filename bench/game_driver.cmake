kelv_bench(bench_game_driver SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_driver.cpp LINKS kelv_driver)
# The posture digest of the tests, and the car files of the cockpit tests.
target_sources(bench_game_driver PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/posture_digest.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/car_file_builder.cpp ${PROJECT_SOURCE_DIR}/tests/support/mdls_builder.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/vif_writer.cpp)
# The scripted drive of the driver tests.
target_sources(bench_game_driver PRIVATE ${PROJECT_SOURCE_DIR}/tests/game/driver/driver_drive.cpp
  ${PROJECT_SOURCE_DIR}/tests/game/driver/posture_table.cpp)
