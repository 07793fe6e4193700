kelv_bench(bench_engine_audio SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_audio.cpp LINKS torv_audio)
