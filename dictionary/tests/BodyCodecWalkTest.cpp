// The form check without a language: it refuses exactly what the encoder
// refuses for the form, with the encoder's message.
#include <random>

#include "dictionary/BodyCodec.h"
#include "gtest/gtest.h"

namespace {

std::string checkError(const std::u16string& body) {
  try {
    CheckBodyForm(body);
  } catch (const EBodyError& e) {
    return e.Message();
  }
  return "";
}

std::string encodeError(const std::u16string& body) {
  try {
    WideToStored(1033, 1033, body);
  } catch (const EBodyError& e) {
    return e.Message();
  }
  return "";
}

TEST(BodyFormCheck, SameRefusalsAsTheEncoder) {
  const std::pair<std::u16string, const char*> cases[] = {
      {u"plain \x06n\x06 \x0b"
       u"a \x04x\x04\x09r\x09\x0b\x0cKx\x0c",
       ""},
      {u"\x05open", "Lexeme #5 not finished. Position: 1."},
      {u"\x0b\x0cp\x0c\x0b", "Unexpected lexeme: #12. Position 2."},
      {u"\x04xy\x04", "Unexpected lexeme: #121. Position 3."},
      {u"a\nb", "Unexpected lexeme: #10. Position 2."},
      {u"\x01\x02", "Lexeme #1 not finished. Position: 1."},
      {u"\x01\x05\x02", "Unexpected lexeme: #2. Position 3."},
      {u"\x01\u0100\x01",
       "Character U+0100 at position 2 cannot be stored: the code pages of "
       "the dictionary's languages cannot carry it back"},
      {u"\x0c"
       u"a\x05\x0c",
       "Unexpected lexeme: #5. Position 3."},
      {u"\x0b\x0b\x0b", "Lexeme #11 not finished. Position: 3."},
  };
  for (const auto& [body, message] : cases) {
    EXPECT_EQ(checkError(body), message);
    EXPECT_EQ(encodeError(body), message);
  }
}

// Random strings over the codes and a few text characters (ASCII only, which
// every language stores): the check and the encoder agree on every one.
TEST(BodyFormCheck, AgreesWithTheEncoderOnGeneratedBodies) {
  const char16_t alphabet[] = {1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14, 0, u'a', u' '};
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    std::u16string body;
    const size_t length = random() % 9;
    for (size_t i = 0; i < length; ++i) body += alphabet[random() % std::size(alphabet)];
    ASSERT_EQ(checkError(body), encodeError(body)) << round;
  }
}

}  // namespace
