// Entry bodies: stored form, round trips and the errors of both directions.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dictionary/BodyCodec.h"
#include "dictionary/LocaleUtils.h"
#include "dictionary/tests/ErrorOf.h"

namespace {

// Locale identifiers passed as title and body languages. The tests below also use 1066, which is
// none of these.
constexpr uint32_t kEnglish = 1033, kRussian = 1049, kCzech = 1029, kGreek = 1032, kThai = 1054,
                   kFarsi = 1065, kJapanese = 1041, kPolish = 1045;

// Renders each byte as two upper-case hex digits and a space, so "\x0E\xE9" gives "0E E9 ". A
// failed comparison then shows readable bytes.
std::string Hex(const std::string& s) {
  std::string out;
  for (unsigned char c : s) out += Format("%02X ", c);
  return out;
}

// Each case is checked three ways: encoding gives the listed bytes, decoding those bytes gives the
// text back, and encoding into a used buffer gives the same bytes.
TEST(BodyCodec, StoredForms) {
  struct Case {
    uint32_t title, body;
    std::u16string wide;
    std::string stored;
  } cases[] = {
      {kEnglish, kRussian, u"", ""},
      // A title-language character in a body of another set: a switched stretch.
      {kEnglish, kRussian, u"é", "\x0E\xE9\x0E"},
      // Alternating sets: every change switches, the run closes with as many.
      {kEnglish, kRussian, u"жéж", "\xE6\x0E\xE9\x0E\xE6\x0E\x0E"},
      // Neutral characters stay in the stretch they meet.
      {kEnglish, kRussian, u"ж é ж", "\xE6 \x0E\xE9 \x0E\xE6\x0E\x0E"},
      {kEnglish, kRussian, std::u16string(u"\x01\x00\x01", 3), std::string("\x01\x00", 2)},
      {kEnglish, kRussian, u"\x02\u00FF\x02\x03\x07\x03", "\x02\xFF\x03\x07"},
      {kEnglish, kRussian, u"\x04ж\x04", "\x04\xE6"},
      {kEnglish, kRussian, u"\x04é\x04", "\x04\x0E\xE9\x0E"},
      // An empty letter: code 4 and an empty stretch.
      {kEnglish, kRussian, u"\x04\x04", "\x04\x0E\x0E"},
      {kEnglish, kRussian, u"\x05м\x05\x06сущ.\x06", "\x05\xEC\x05\x06\xF1\xF3\xF9.\x06"},
      // References are in the title language.
      {kEnglish, kRussian, u"\x09résumé\x09", "\x09r\xE9sum\xE9\x09"},
      {kEnglish, kRussian,
       u"\x0B"
       u"да \x09yes\x09\x04x\x04\x0B",
       "\x0B\xE4\xE0 \x09yes\x09\x04x\x0B"},
      {kEnglish, kRussian,
       u"\x0C"
       u"ab\u00E6\u00FF\x0C",
       "\x0C"
       "ab\xE6\xFF\x0C"},
      {kEnglish, kRussian, u"a\rb", "a\rb"},
      {kRussian, kEnglish, u"\x09слово\x09", "\x09\xF1\xEB\xEE\xE2\xEE\x09"},
      // Characters the body's own page holds stay in it, whatever set the
      // fixed list gives them first (á is listed under 1252).
      {kRussian, kCzech, u"á ř", "\xE1 \xF8"},
      {kEnglish, kPolish, u"żółw", "\xBF\x0E\xF3\x0E\xB3w\x0E\x0E"},
      // Languages whose letters the list does not give to their own set.
      {kEnglish, kThai, u"\u0E01x", "\xA1x"},
      {kEnglish, kFarsi, u"\u0628", "\xC8"},
      {kEnglish, kJapanese, u"\uFF71", "\xB1"},
      {kGreek, kRussian, u"жα", "\xE6\x0E\xE1\x0E"},
  };
  // The form that reuses a buffer gives the same bytes, whatever it held.
  std::string reused(1000, 'x');
  for (const Case& c : cases) {
    const std::string stored = WideToStored(c.title, c.body, c.wide);
    // Hex forms are compared so that a mismatch prints bytes; the input is shown as UTF-8.
    EXPECT_EQ(Hex(stored), Hex(c.stored)) << WideToUtf8(c.wide);
    EXPECT_EQ(StoredToWide(c.title, c.body, stored), c.wide) << Hex(stored);
    // The buffer starts as 1000 'x', so it only matches if the overload replaces what the buffer
    // held rather than appending to it.
    WideToStored(c.title, c.body, c.wide, reused);
    EXPECT_EQ(Hex(reused), Hex(c.stored)) << WideToUtf8(c.wide);
  }
}

// Two message forms appear. "Unexpected lexeme" gives a code found out of place and its 1-based
// position. "not finished" gives a code that was opened and never closed, at the position where it
// opened.
TEST(BodyCodec, EncoderRefusesBadText) {
  struct Case {
    std::u16string wide;
    std::string message;
  } cases[] = {
      {u"\x0B\x0C"
       u"ab\x0C\x0B",
       "Unexpected lexeme: #12. Position 2."},
      {u"\x05"
       u"abc",
       "Lexeme #5 not finished. Position: 1."},
      {u"xy\x05"
       u"abc\x06",
       "Unexpected lexeme: #6. Position 7."},
      {u"ab\n", "Unexpected lexeme: #10. Position 3."},
      {std::u16string(u"\0", 1), "Unexpected lexeme: #0. Position 1."},
      {u"a\x1F", "Unexpected lexeme: #31. Position 2."},
      {u"a\x0E", "Unexpected lexeme: #14. Position 2."},
      {u"\x01", "Lexeme #1 not finished. Position: 1."},
      {u"\x01"
       u"A",
       "Lexeme #1 not finished. Position: 1."},
      {u"\x01"
       u"A\x02",
       "Unexpected lexeme: #2. Position 3."},
      {u"\x04", "Lexeme #4 not finished. Position: 1."},
      {u"\x04"
       u"a",
       "Lexeme #4 not finished. Position: 1."},
      {u"\x04"
       u"ab\x04",
       "Unexpected lexeme: #98. Position 3."},
      {u"\x04\x05", "Unexpected lexeme: #5. Position 2."},
      {u"\x0C"
       u"ab",
       "Lexeme #12 not finished. Position: 1."},
      {u"\x0C"
       u"a\x01\x0C",
       "Unexpected lexeme: #1. Position 3."},
      {u"\x0B"
       u"abc",
       "Lexeme #11 not finished. Position: 1."},
      {u"\x0B\x01"
       u"1\x01\x0B",
       "Unexpected lexeme: #1. Position 2."},
      {u"\x05\x09x\x09\x05", "Unexpected lexeme: #9. Position 2."},
  };
  // In u"\x04ab\x04" a letter holds one character, so 'b' (98) at position 3 is reported, not the
  // closing code.
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf<EBodyError>([&] { WideToStored(kEnglish, kRussian, c.wide); }), c.message)
        << WideToUtf8(c.wide);
  }
}

// Only the start of the message is checked: the character as U+XXXX and its 1-based position.
TEST(BodyCodec, EncoderRefusesCharactersThatWouldNotReadBack) {
  struct Case {
    uint32_t title, body;
    std::u16string wide;
    const char* character;  // U+XXXX at position N
  } cases[] = {
      {kEnglish, kRussian, u"a中", "U+4E2D at position 2"},           // no listed page
      {kEnglish, kRussian, u"\x09ж\x09", "U+0436 at position 2"},     // body set in a reference
      {kEnglish, kRussian, u"жα", "U+03B1 at position 2"},            // a third set
      {kRussian, kCzech, u"ab€ů\x09é\x09", "U+00E9 at position 6"},   // 1251 has no é
      {kEnglish, kRussian, u"x\U0001F600", "U+1F600 at position 2"},  // one character of two units
      {kEnglish, kRussian, u"\x01\u0100\x01", "U+0100 at position 2"},
      {kEnglish, kRussian,
       u"\x0C"
       u"a\u0250\x0C",
       "U+0250 at position 3"},
      {kEnglish, kThai, u"\x09\u0E01\x09", "U+0E01 at position 2"},
  };
  for (const Case& c : cases) {
    const std::string message = ErrorOf<EBodyError>([&] { WideToStored(c.title, c.body, c.wide); });
    EXPECT_EQ(message.rfind(std::string("Character ") + c.character + " cannot be stored", 0), 0u)
        << message;
  }
  // Locale 1066 gets the general Exception type rather than a body error about a character.
  EXPECT_THROW(WideToStored(1066, kRussian, u"x"), Exception);  // no character set
}

// The longest stored body is the limit of the decompression cap (BZip2.h).
TEST(BodyCodec, EncoderRefusesBodiesLongerThanTheCap) {
  // With both locales English every 'a' takes one byte, so kMaxStoredBody - 2 letters plus the
  // three-byte empty letter make kMaxStoredBody + 1 bytes, that is 67108865.
  std::u16string wide(kMaxStoredBody - 2, u'a');
  wide += u"\x04\x04";  // an empty letter: three bytes
  EXPECT_EQ(ErrorOf<EBodyError>([&] { WideToStored(kEnglish, kEnglish, wide); }),
            "Body too long to store: 67108865 bytes, at most 67108864");
  // Erasing the last 'a' before the empty letter leaves exactly kMaxStoredBody bytes, which is
  // accepted, so the limit is inclusive.
  wide.erase(wide.size() - 3, 1);
  EXPECT_EQ(WideToStored(kEnglish, kEnglish, wide).size(), kMaxStoredBody);
}

// The decoder uses the same two message forms as the encoder, with positions counted in bytes from
// 1.
TEST(BodyCodec, DecoderRefusesBadBytes) {
  struct Case {
    std::string stored;
    std::string message;
  } cases[] = {
      {"\x0E\xE9", "Lexeme #14 not finished. Position: 1."},
      {"ab\x0E"
       "cd",
       "Lexeme #14 not finished. Position: 3."},
      {"\x0E"
       "ab\x05",
       "Unexpected lexeme: #5. Position 4."},
      {"\x01", "Lexeme #1 not finished. Position: 1."},
      {"\x05"
       "ab",
       "Lexeme #5 not finished. Position: 1."},
      {"\x05"
       "ab\x06",
       "Unexpected lexeme: #6. Position 4."},
      {"\x0B\x0C", "Unexpected lexeme: #12. Position 2."},
      {"\x0B\x03", "Unexpected lexeme: #3. Position 2."},
      {std::string("\0", 1), "Unexpected lexeme: #0. Position 1."},
      {"\x0A", "Unexpected lexeme: #10. Position 1."},
      {"a\x1F", "Unexpected lexeme: #31. Position 2."},
      {"\x0C"
       "ab",
       "Lexeme #12 not finished. Position: 1."},
      {"\x0C"
       "a\x03\x0C",
       "Unexpected lexeme: #3. Position 3."},
      {"\x04", "Lexeme #4 not finished. Position: 1."},
      {"\x04\x05", "Unexpected lexeme: #5. Position 2."},
      {"\x04\x0E"
       "a",
       "Lexeme #14 not finished. Position: 2."},
      {"\x0B"
       "abc",
       "Lexeme #11 not finished. Position: 1."},
      {"\x09"
       "abc\x0E",
       "Lexeme #14 not finished. Position: 5."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf<EBodyError>([&] { StoredToWide(kEnglish, kRussian, c.stored); }), c.message)
        << Hex(c.stored);
  }
}

// The same byte 0xE1 reads as a body-page letter outside a stretch and as a title-page letter
// inside a stretch or a reference.
TEST(BodyCodec, DecoderReadsStretchesInTheTitlePage) {
  // Outside stretches body bytes (1251), inside them title bytes (1253).
  EXPECT_EQ(StoredToWide(kGreek, kRussian, "\xE1\x0E\xE1\x0E\x09\xE1\x09"),
            u"б\u03B1\x09\u03B1\x09");
  // Bytes a page leaves undefined read as U+FFFD rather than failing.
  EXPECT_EQ(StoredToWide(kEnglish, kGreek, "a\xFF"), u"a\uFFFD");
  // An empty input decodes to empty even for locale 1066, which the encoder refuses when it has
  // text to store.
  EXPECT_EQ(StoredToWide(1066, 1066, ""), u"");
}

// Random bodies from the grammar over characters of several scripts, for
// several language pairs: each is stored and read back unchanged, or refused
// for a character that would not read back.
TEST(BodyCodec, RandomBodiesRoundTrip) {
  // Mixes letters of several scripts with 中 and ʃ, so that for every pair some bodies store and
  // some are refused.
  const std::u16string pool = u"abcXYZ 1.,?\réèářůżαβжщЖ€ßüñ中ʃ\u0E01\u0628\uFF71";
  const std::pair<uint32_t, uint32_t> pairs[] = {
      {kEnglish, kRussian}, {kRussian, kEnglish},  {kCzech, kRussian},  {kGreek, kPolish},
      {kEnglish, kThai},    {kJapanese, kEnglish}, {kEnglish, kEnglish}};
  std::mt19937 rng(12345);
  // Returns 0 to n - 1, so n must be positive; pick(max + 1) lets text() produce anything from 0
  // to max characters.
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  auto text = [&](size_t max) {
    std::u16string t;
    for (size_t n = pick(max + 1); n > 0; --n) t += pool[pick(pool.size())];
    return t;
  };
  // Inside a code 11 sample only choices 0 to 3 occur: an empty or one-character letter, a code 5
  // to 9 pair around text, or plain text. Outside a sample, byte pairs with codes 1 to 3, code 12
  // runs, and empty elements are added.
  auto element = [&](bool inSample) -> std::u16string {
    switch (pick(inSample ? 4 : 7)) {
      case 0:
        return u"\x04" + text(1).substr(0, 1) + u"\x04";
      case 1: {
        char16_t code = static_cast<char16_t>(5 + pick(5));
        return code + text(6) + code;
      }
      case 2:
      case 3:
        return text(8);
      case 4: {
        char16_t code = static_cast<char16_t>(1 + pick(3));
        // The middle unit is 0 to 255, the value a byte pair carries.
        return std::u16string{code, static_cast<char16_t>(pick(256)), code};
      }
      case 5: {
        std::u16string p = u"\x0C";
        // Adds up to four characters from U+0020 to U+00FF, since pick(0xE0) is at most 0xDF.
        for (size_t n = pick(5); n > 0; --n) p += static_cast<char16_t>(0x20 + pick(0xE0));
        return p + u"\x0C";
      }
      default:
        return u"";
    }
  };
  int stored = 0, refused = 0;
  // Each of the 3000 bodies has up to five parts, and about one part in five is a code 11 sample
  // of up to three elements.
  for (int i = 0; i < 3000; ++i) {
    std::u16string body;
    for (size_t n = pick(6); n > 0; --n) {
      if (pick(5) == 0) {
        body += u"\x0B";
        for (size_t m = pick(4); m > 0; --m) body += element(true);
        body += u"\x0B";
      } else {
        body += element(false);
      }
    }
    const auto [title, bodyLocale] = pairs[pick(std::size(pairs))];
    try {
      const std::string s = WideToStored(title, bodyLocale, body);
      // A non-empty stored body must never start with a zero byte.
      ASSERT_TRUE(s.empty() || s[0] != '\0');
      // The input is built from the grammar, so decoding must give back exactly the text that went
      // in.
      ASSERT_EQ(StoredToWide(title, bodyLocale, s), body) << WideToUtf8(body) << " " << Hex(s);
      ++stored;
    } catch (const EBodyError& e) {
      // A grammar error here would mean the generator and the encoder disagree, so the only
      // refusal allowed is one for a character.
      ASSERT_EQ(std::string(e.what()).rfind("Character U+", 0), 0u)
          << e.what() << " for " << WideToUtf8(body);
      ++refused;
    }
  }
  // The seed is fixed, so the counts are repeatable. The thresholds prove that both the storing
  // path and the refusing path ran many times.
  EXPECT_GT(stored, 1000);
  EXPECT_GT(refused, 100);
}

// Random bytes, mostly control codes, must either decode or be refused with one of the two lexeme
// messages. Any other exception fails the test.
TEST(BodyCodec, ArbitraryBytesDecodeOrFailCleanly) {
  std::mt19937 rng(99);
  // Taking sizeof alphabet - 1 drops only the terminating NUL, so the leading \x00 remains one of
  // the 17 bytes drawn.
  const char alphabet[] = "\x00\x01\x02\x03\x04\x05\x09\x0A\x0B\x0C\x0D\x0E\x1F a\xE9\xFF";
  for (int i = 0; i < 20000; ++i) {
    // Lengths run from 0 to 11, so the empty input is covered as well.
    std::string s(rng() % 12, '\0');
    for (char& c : s) c = alphabet[rng() % (sizeof alphabet - 1)];
    try {
      StoredToWide(kEnglish, kRussian, s);
    } catch (const EBodyError& e) {
      const std::string m = e.what();
      ASSERT_TRUE(m.rfind("Unexpected lexeme: #", 0) == 0 || m.rfind("Lexeme #", 0) == 0) << m;
    }
  }
}

}  // namespace
