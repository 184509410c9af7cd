# The link: an empty remote call against a raw Unix-socket round trip, and a
# 1 MiB WideString argument against three memcpy of 1 MiB plus an empty call.
add_executable(link_bench ${CMAKE_CURRENT_LIST_DIR}/link_bench.cpp)
target_link_libraries(link_bench PRIVATE link benchmark::benchmark)
