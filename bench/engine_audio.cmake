kelv_bench(bench_engine_audio SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_audio.cpp ${CMAKE_CURRENT_LIST_DIR}/allocation_count.cpp LINKS torv_audio)
