# The error log of the service.
add_library(errorlog STATIC ${CMAKE_CURRENT_LIST_DIR}/ErrorLog.cpp)
target_link_libraries(errorlog PUBLIC platform_base)
dicorum_headers(errorlog PUBLIC ErrorLog.h)

dicorum_test(errorlog_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ErrorLogTest.cpp
             LIBS errorlog LABELS unit)
