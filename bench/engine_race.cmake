kelv_bench(bench_engine_race SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_race.cpp LINKS torv_race)
