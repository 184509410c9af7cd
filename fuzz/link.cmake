# The link's transfer buffer read from a peer's buffer of arbitrary bytes.
add_executable(transfer_fuzz ${CMAKE_CURRENT_LIST_DIR}/transfer_fuzz.cpp)
target_link_libraries(transfer_fuzz PRIVATE link)
target_link_options(transfer_fuzz PRIVATE -fsanitize=fuzzer)
