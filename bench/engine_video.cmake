kelv_bench(bench_engine_video SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_video.cpp LINKS torv_video)
