kelv_bench(bench_engine_audio_streams SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_audio_streams.cpp ${CMAKE_CURRENT_LIST_DIR}/allocation_count.cpp LINKS torv_audio)
