# Unit tests of the proxies against a stand-in peer in the same process.
dicorum_test(client_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ClientObjectsTest.cpp
  LIBS client
  LABELS unit)
