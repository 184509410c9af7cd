# Compiled dictionaries: compiler (plain and compressed), body compression,
# Locate, Next and the memory of Open.
add_executable(dictable_bench ${CMAKE_SOURCE_DIR}/bench/dictable_bench.cpp)
target_link_libraries(dictable_bench PRIVATE dicfixture dictable benchmark::benchmark)
