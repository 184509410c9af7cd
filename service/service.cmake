# The service's objects (library `service`) and the program `Dicorum`, which
# links no Qt; unit tests beside them, cross-process tests in tests/service.
add_library(service STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Strings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BaseMan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BaseSet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Base.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Cursor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Manager.cpp)
target_link_libraries(service PUBLIC link_service dictable container errorlog localeutils
                                     platform_base PkgConfig::ICU)

dicorum_headers(service PUBLIC Strings.h BaseMan.h BaseSet.h Base.h Cursor.h Manager.h)

add_executable(Dicorum ${CMAKE_CURRENT_LIST_DIR}/Main.cpp)
target_link_libraries(Dicorum PRIVATE service)

dicorum_test(service_unit_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ServiceFoldersTest.cpp
             LIBS service LABELS unit)
