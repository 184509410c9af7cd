# Unit tests of the command-line front end's helpers.
dicorum_test(clitools_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BodyFormTest.cpp ${CMAKE_SOURCE_DIR}/source/tests/RtfText.cpp
  LIBS clitools client_compile
  LABELS unit)
