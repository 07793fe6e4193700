# The race screen's results layer over a finished six-car race, its HUD on a software renderer,
# in the race benchmarks' program.
target_sources(bench_game_race PRIVATE ${CMAKE_CURRENT_LIST_DIR}/game_race_results.cpp)
