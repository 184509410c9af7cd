# Fuzz targets of the dictionary source language.
foreach(part body file render)
  add_executable(source_${part}_fuzz ${CMAKE_SOURCE_DIR}/fuzz/source_${part}_fuzz.cpp
                                     ${CMAKE_SOURCE_DIR}/source/tests/RtfText.cpp)
  target_link_libraries(source_${part}_fuzz PRIVATE source)
  target_link_options(source_${part}_fuzz PRIVATE -fsanitize=fuzzer)
endforeach()
