# The update table on the single-file container against SQLite on a plain file.
add_executable(container_bench ${CMAKE_CURRENT_LIST_DIR}/container_bench.cpp)
target_link_libraries(container_bench PRIVATE container benchmark::benchmark)
