# The single-file container: opening a file of arbitrary bytes and using every entry.
add_executable(container_fuzz ${CMAKE_CURRENT_LIST_DIR}/container_fuzz.cpp)
target_link_libraries(container_fuzz PRIVATE container)
target_link_options(container_fuzz PRIVATE -fsanitize=fuzzer)
