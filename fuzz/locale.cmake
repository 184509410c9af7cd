# Body codec fuzz targets: decoding arbitrary bytes, and encode/decode round trips.
foreach(target stored_to_wide wide_stored_roundtrip)
  add_executable(${target}_fuzz ${CMAKE_CURRENT_LIST_DIR}/body_${target}.cpp)
  target_link_libraries(${target}_fuzz PRIVATE localeutils)
  target_link_options(${target}_fuzz PRIVATE -fsanitize=fuzzer)
endforeach()
