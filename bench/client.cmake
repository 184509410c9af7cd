# scrivano-cli compile of a 200,000-entry source against parsing and compiling
# in one process, dump against reading in one process, Apply against the
# rebuild alone, in three placements, and the soak test in full (real processes).
add_executable(client_bench ${CMAKE_CURRENT_LIST_DIR}/client_bench.cpp)
target_link_libraries(client_bench PRIVATE client client_test_support source dictable clitools
                                           benchmark::benchmark)
foreach(program Dicorum scrivano-cli service_soak_test)
  if(TARGET ${program})
    add_dependencies(client_bench ${program})
  endif()
endforeach()
