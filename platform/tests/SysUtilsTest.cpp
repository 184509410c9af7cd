/*
 * Tests the text helpers of SysUtils: Format output longer than its first buffer, UTF-8 and UTF-16
 * conversion in both directions, date-time text parsing and printing, and OS errors that carry
 * their code.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>

#include "platform/SysUtils.h"

TEST(SysUtils, FormatGrowsPastTheSmallBuffer) {
  EXPECT_EQ(Format("%d-%s", 7, "x"), "7-x");
  std::string big(1000, 'a');
  EXPECT_EQ(Format("[%s]", big.c_str()), "[" + big + "]");
}

TEST(SysUtils, Utf8RoundTripAndBadBytes) {
  std::u16string w = u"Ж\u00e9\U0001F600a";
  EXPECT_EQ(Utf8ToWide(WideToUtf8(w)), w);
  EXPECT_EQ(Utf8ToWide("a\xff"), u"a\uFFFD");
  EXPECT_EQ(WideToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(SysUtils, TextsPastTheConvertersRangeAreRefusedNotCut) {
  // Untouched zero pages: the lengths are checked before anything is read.
  const size_t bytes = (size_t{INT32_MAX} + 16) & ~size_t{15};
  void* pages = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  const std::string_view utf8(static_cast<const char*>(pages), bytes);
  // 715827883 units at up to three UTF-8 bytes each could need 2147483649 bytes, more than
  // INT32_MAX.
  const std::u16string_view wide(static_cast<const char16_t*>(pages), size_t{INT32_MAX} / 3 + 1);
  EXPECT_THROW(Utf8ToWide(utf8), Exception);
  EXPECT_THROW(WideToUtf8(wide), Exception);
  munmap(pages, bytes);
}

TEST(SysUtils, DateTimeTextRoundTrip) {
  TDateTime v = 0;
  ASSERT_TRUE(TextToDateTime("2026-12-16 09:47:37", v));
  EXPECT_EQ(DateTimeToText(v), "2026-12-16 09:47:37");
  // The time of day, 35257 seconds, is the fraction of 86400 added to the whole days.
  EXPECT_NEAR(v, 46372.0 + (9 * 3600 + 47 * 60 + 37) / 86400.0, 1e-9);
  // Each is refused: empty text, month 13, a 'T' separator, and a one-digit hour.
  for (const char* bad : {"", "2026-13-01 00:00:00", "2026-12-16T09:47:37", "2026-12-16 9:47:37"})
    EXPECT_FALSE(TextToDateTime(bad, v)) << bad;
}

TEST(SysUtils, OSErrorCarriesCodeAndText) {
  try {
    RaiseOSError(ENOENT);
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, ENOENT);
    // rfind from position 0 checks that the message begins with this prefix.
    EXPECT_EQ(e.Message().rfind("System Error.  Code: 2.\n", 0), 0u);
  }
}
