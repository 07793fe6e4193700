kelv_bench(bench_engine_saves SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_saves.cpp LINKS torv_saves)
