# Unit tests of the command-line front end's helpers.
dicorum_test(clitools_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BodyFormTest.cpp
  LIBS clitools
  LABELS unit)
