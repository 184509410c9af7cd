# Benchmarks of the dictionary source language.
add_executable(source_bench ${CMAKE_SOURCE_DIR}/bench/source_bench.cpp)
target_link_libraries(source_bench PRIVATE source benchmark::benchmark)
