# Locale utilities (languages, code pages, collation, the RTF text of bytes),
# the body codec and bzip2 compression: used by both programs.
add_library(localeutils STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Languages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CodePages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Collation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BodyCodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BZip2.cpp)
target_link_libraries(localeutils PUBLIC platform_base PkgConfig::ICU BZip2::BZip2)
dicorum_headers(localeutils
  PUBLIC Languages.h CodePages.h Collation.h LocaleUtils.h BodyCodec.h BodyWalk.h BZip2.h
  PRIVATE LazySlots.h)

file(GLOB locale_test_sources CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/tests/Languages*Test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/CodePages*Test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/Collation*Test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/BodyCodec*Test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/BZip2*Test.cpp)
if(locale_test_sources)
  dicorum_test(localeutils_test SOURCES ${locale_test_sources} LIBS localeutils LABELS unit)
endif()
