# Import and export of 200,000 entries through scrivano-cli and the service,
# against stardict-tools' tabfile on the same entries and against compiling
# the imported source (real processes, same run).
add_executable(interchange_bench ${CMAKE_CURRENT_LIST_DIR}/interchange_bench.cpp)
target_link_libraries(interchange_bench PRIVATE client_test_support benchmark::benchmark)
foreach(program Dicorum scrivano-cli)
  if(TARGET ${program})
    add_dependencies(interchange_bench ${program})
  endif()
endforeach()
