kelv_bench(bench_engine_vfs
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_vfs.cpp ${PROJECT_SOURCE_DIR}/tests/support/game_volume.cpp
  LINKS torv_vfs ZLIB::ZLIB)
kelv_bench(bench_engine_vfs_zip
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_vfs_zip.cpp ${PROJECT_SOURCE_DIR}/tests/support/zip_builder.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/game_volume.cpp
  LINKS torv_vfs ZLIB::ZLIB)
