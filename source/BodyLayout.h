// How the items of an entry body (the wide lexeme form, BodyCodec.h) are laid
// out one after the other: which separator stands before an item. The one rule
// of the formatted view, the source view, the plain text of `scrivano-cli show`
// and the source text of `scrivano-cli dump`; each of them writes the
// separator in its own way (a paragraph mark, a line break, a blank).
#pragma once

#include <string>

// What an item is for the layout.
enum class TLayoutItem { None, Text, RomDot, BracketLetter, Gram, Label, Sample };

// The layout kind of an item: 0 for a text run, else the element's code.
TLayoutItem LayoutItemOf(char16_t code);

enum class TSeparator {
  None,
  Space,
  Para,              // a new paragraph (style 0)
  SampleLine,        // a new paragraph for a sample (style 1)
  SpaceUnlessPunct,  // a blank unless the text that follows starts with ) , . : ;
  SpaceUnlessOpen,   // a blank unless the text before ends with (
};

// The separator before an item of `code` (0 for text) that follows `prev`,
// at the body's level or inside a sample.
TSeparator SeparatorBefore(TLayoutItem prev, char16_t code, bool inSample);

// True for the characters that take no blank before them after a label.
bool NoSpaceBefore(char16_t c);

// The spelling of a rom value: the roman table for 1..30, else "R" and the
// decimal value.
std::string RomanText(unsigned value);
