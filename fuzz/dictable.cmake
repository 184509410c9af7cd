# The dictionary reader on arbitrary and mutated files; seeds in
# fuzz/seeds/dictable_fuzz/ are small valid dictionaries.
add_executable(dictable_fuzz ${CMAKE_SOURCE_DIR}/fuzz/dictable_fuzz.cpp)
target_link_libraries(dictable_fuzz PRIVATE dictable)
target_link_options(dictable_fuzz PRIVATE -fsanitize=fuzzer)
