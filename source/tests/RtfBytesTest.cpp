// Code-page bytes as RTF text.
#include "gtest/gtest.h"
#include "source/RtfBytes.h"

namespace {

TEST(RtfBytes, EscapesAndNamedCharacters) {
  // CR becomes \par and RTF specials are escaped; some high bytes become named words, 0xA0 becomes
  // \~, other high bytes \'xx, and NUL and tab pass unchanged.
  EXPECT_EQ(BytesToRtf("a\\{}\r"), "a\\\\\\{\\}\\par ");
  EXPECT_EQ(BytesToRtf("\x91\x92\x93\x94\x95\x96\x97"),
            "\\lquote \\rquote \\ldblquote \\rdblquote \\bullet \\endash \\emdash ");
  EXPECT_EQ(BytesToRtf("\xE9\xA0\x80\xFF"), "\\'e9\\~\\'80\\'ff");
  EXPECT_EQ(BytesToRtf(std::string("\0\t", 2)), std::string("\0\t", 2));
}

}  // namespace
