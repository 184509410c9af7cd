# Tests of the window-message layer, shared memory and the message box.
dicorum_test(platform_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/MessagesTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/SharedMemoryTest.cpp
  LIBS platform LABELS unit)
