# The compiled dictionary format: page accessor, reader and compiler
# (library `dictable`), the fixture builder for tests, benchmarks and fuzz
# seeds (library `dicfixture`), and their tests.
add_library(dictable STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PageMan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DicTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DicCompiler.cpp)
target_link_libraries(dictable PUBLIC localeutils platform_base Threads::Threads)
dicorum_headers(dictable PUBLIC PageMan.h DicTable.h DicCompiler.h)

add_library(dicfixture STATIC ${CMAKE_CURRENT_LIST_DIR}/tests/DicFixture.cpp)
target_link_libraries(dicfixture PUBLIC dictable)
dicorum_leaf(dicfixture)

dicorum_test(dictable_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/DicPageManTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/DicCompilerTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/DicCompilerThreadsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/DicTableTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/DicDamageTest.cpp
  LIBS dicfixture dictable
  LABELS unit)
