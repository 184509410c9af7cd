// Entry bodies between the wide lexeme form (the form on the link and in the
// update table) and the stored form (the bytes in a compiled dictionary).
//
// Wide lexeme form: text characters are CR and everything from U+0020; the
// codes 1..12 wrap the elements (rom 1, dot 2, bracket 3, letter 4, gender 5,
// gram 6, specgram 7, subject 8, ref 9, sample 11, phonetic 12).
// Stored form: one byte per character. Numbered items keep code and value
// byte, letters code and character, elements 5..9 and 11 both codes, phonetic
// 12, raw bytes, 12. Text is stored in the body language's single-byte code
// page (the title language's inside references); a character of the other
// language's set is written inside a switched stretch opened and closed by
// the byte 0x0E, whose bytes are read in the title language's code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/SysUtils.h"

// Element codes of the wide lexeme form.
enum TLexemeCode : char16_t {
  lcRom = 1,
  lcDot = 2,
  lcBracket = 3,
  lcLetter = 4,
  lcGender = 5,
  lcGram = 6,
  lcSpecGram = 7,
  lcSubject = 8,
  lcRef = 9,
  lcSample = 11,
  lcPhonetic = 12,
  lcCharsetSwitch = 14,  // stored form only
};

// The longest stored body the encoder writes (64 MiB). Real entries are a
// few kilobytes; the bound lets a reader cap how far a compressed body may
// expand (BZip2.h) without refusing anything this program wrote.
inline constexpr size_t kMaxStoredBody = size_t{64} << 20;

// A body that does not convert: "Unexpected lexeme: #%d. Position %d.",
// "Lexeme #%d not finished. Position: %d." (1-based positions), a
// character the stored form cannot carry back
// ("Character U+XXXX at position N cannot be stored: ..."), or a body longer
// than kMaxStoredBody once stored ("Body too long to store: ...").
class EBodyError : public Exception {
 public:
  using Exception::Exception;
};

// Wide lexeme text to stored bytes. The locales are those of the dictionary's
// titles and bodies (only their language parts count). Never starts with the
// byte 0x00. An empty letter element (codes 4, 4) is stored as 4, 0x0E, 0x0E.
// Throws EBodyError for text outside the grammar, for characters that would
// not read back as themselves and for a result longer than kMaxStoredBody;
// LocaleToCharset errors pass through.
std::string WideToStored(uint32_t titleLocale, uint32_t bodyLocale, std::u16string_view wide);
// The same into `out`, reusing its memory (for a caller that encodes many
// bodies in turn); `out` holds no particular value after an error.
void WideToStored(uint32_t titleLocale, uint32_t bodyLocale, std::u16string_view wide,
                  std::string& out);

namespace body_codec {
struct TLanguagePair;
}

// WideToStored for the many bodies of one dictionary: the languages are
// looked up once, and every body is written into one buffer that is kept.
class TBodyEncoder {
 public:
  // LocaleToCharset errors pass through.
  TBodyEncoder(uint32_t titleLocale, uint32_t bodyLocale);
  // The stored form of `wide`, valid until the next call; throws as WideToStored.
  std::string_view Encode(std::u16string_view wide);

 private:
  const body_codec::TLanguagePair* languages_;  // kept for the program's life
  std::string buffer_;
};

// The checks of WideToStored that need no language: the grammar of the wide
// lexeme form, letters of at most one character, numbered values and
// phonetic codes below U+0100. Throws EBodyError with the encoder's message
// for the first fault; a body that passes is refused by WideToStored only for
// a character the code pages cannot carry or for its length.
void CheckBodyForm(std::u16string_view wide);

// Stored bytes (already decompressed) to wide lexeme text. Any byte string is
// safe input: it converts or throws EBodyError.
std::u16string StoredToWide(uint32_t titleLocale, uint32_t bodyLocale, std::string_view stored);
