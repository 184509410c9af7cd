# The interchange readers on arbitrary and mutated files: StarDict, dictd and
# tab files, and the HTML of bodies. Each target's seeds are in
# fuzz/seeds/<target>/; the files of a StarDict or dictd dictionary are
# joined with the separator of interchange_fuzz.h.
foreach(part stardict dictd tab html)
  add_executable(interchange_${part}_fuzz ${CMAKE_SOURCE_DIR}/fuzz/interchange_${part}_fuzz.cpp)
  target_link_libraries(interchange_${part}_fuzz PRIVATE interchange)
  target_link_options(interchange_${part}_fuzz PRIVATE -fsanitize=fuzzer)
endforeach()
