# Tests of the link. link_test_peer plays the other process in the
# cross-process tests; they find it through DICORUM_BIN_DIR.
if(NOT DICORUM_TESTS)
  return()
endif()

add_executable(link_test_peer ${CMAKE_CURRENT_SOURCE_DIR}/tests/LinkPeer.cpp)
target_link_libraries(link_test_peer PRIVATE link)
dicorum_leaf(link_test_peer)

dicorum_test(link_api_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/ApiClassesTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/TransferTest.cpp
  LIBS link LABELS unit)

dicorum_test(link_remote_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/RemoteCallTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/PeerCredentialsTest.cpp
  LIBS link LABELS integration)
add_dependencies(link_remote_test link_test_peer)

dicorum_test(link_service_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/AutoObjectServiceTest.cpp
  LIBS link_service LABELS unit)
dicorum_test(link_editor_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/AutoObjectEditorTest.cpp
  LIBS link_editor LABELS unit)

if(Qt6_FOUND)
  dicorum_test(link_qt_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/QtLinkHookTest.cpp
    LIBS link platform_qt LABELS integration)
  add_dependencies(link_qt_test link_test_peer)
endif()
