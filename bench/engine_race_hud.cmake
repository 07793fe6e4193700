kelv_bench(bench_engine_race_hud SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_race_hud.cpp LINKS torv_race_hud)
