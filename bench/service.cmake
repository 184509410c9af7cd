# The service through the link, real processes: cursor moves over three
# dictionaries against an empty remote call, a rebuild against compiling from
# memory, and the service's heap with the dictionaries open and walked.
add_executable(service_bench ${CMAKE_CURRENT_LIST_DIR}/service_bench.cpp)
target_link_libraries(service_bench PRIVATE service_test_client dicfixture dictable
                                            benchmark::benchmark)
add_dependencies(service_bench Dicorum)
