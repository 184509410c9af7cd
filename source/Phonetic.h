// The phonetic symbol library of the editor. Phonetic transcriptions are kept
// as codes: ASCII letters that stand for IPA symbols (the codes of the
// phonetic keyboard), other characters standing for themselves. This module
// draws the codes as IPA characters in an installed IPA-capable font, and
// maps IPA characters back to the codes when the source view's phonetic text
// is parsed.
//
// The code table (code -> IPA):
//   I ɪ   P ɒ   U ʊ   x æ   A ɑ   q ə   J ʌ   L ɜ   H ː (length)
//   R ɔ   O ɔ   K ˈ (stress)   T θ   S ʃ   C ʧ   D ð   Z ʒ   N ŋ   G ʤ
// Every other character (e, a, b, d, f, ...) is its own symbol. R and O
// draw the same symbol; ɔ reads back as O. Likewise the Latin-1 characters æ
// and ð read back as x and D, so a transcription always reads back in codes.
#pragma once

#include <array>
#include <string>
#include <string_view>

// Character set of the phonetic font (the symbols are written as \uN).
int GetFontCharset();
// Face name of the phonetic font.
std::string GetFontName();
// The symbols of a zero-terminated run of phonetic codes as RTF text that can
// be inserted as it is: ASCII characters plain (\, { and } escaped), every
// other character as \uN? .
std::string PhoneticToString(std::u16string_view codes);
// The IPA text of phonetic codes (plain Unicode).
std::u16string PhoneticSymbols(std::u16string_view codes);
// IPA characters of the code table back to their codes; other characters
// stay as they are.
std::u16string PhoneticFromText(std::u16string_view text);
// PhoneticFromText over `count` characters in place.
void PhoneticFromTextInPlace(char16_t* text, size_t count);

// The codes of the 44 buttons of the phonetic keyboard, in button order.
extern const std::array<std::u16string_view, 44> PhoneticButtonCodes;
