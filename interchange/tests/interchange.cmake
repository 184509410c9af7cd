# Unit tests of the interchange formats and conversions.
dicorum_test(interchange_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FormatsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ConversionTest.cpp
  LIBS interchange
  LABELS unit)
