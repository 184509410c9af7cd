// The separators between body items (see BodyLayout.h).
#include "source/BodyLayout.h"

#include "dictionary/BodyCodec.h"
#include "source/SourceTags.h"

// Any code without a case of its own lays out as a label, and 0 always stands for a text run.
TLayoutItem LayoutItemOf(char16_t code) {
  switch (code) {
    case 0:
      return TLayoutItem::Text;
    case lcRom:
    case lcDot:
      return TLayoutItem::RomDot;
    case lcBracket:
    case lcLetter:
      return TLayoutItem::BracketLetter;
    case lcGram:
      return TLayoutItem::Gram;
    case lcSample:
      return TLayoutItem::Sample;
    default:
      return TLayoutItem::Label;  // gender, specgram, subject, ref, phonetic
  }
}

namespace {

// Column of the item that follows: text, rom/dot/bracket, letter, gram,
// label, sample.
int columnOf(char16_t code) {
  // These are the columns of kTable. Unlike LayoutItemOf, a bracket shares column 1 with rom and
  // dot, while a letter has column 2 to itself. So text before a bracket gives Para, but text
  // before a letter gives SpaceUnlessOpen.
  switch (code) {
    case 0:
      return 0;
    case lcRom:
    case lcDot:
    case lcBracket:
      return 1;
    case lcLetter:
      return 2;
    case lcGram:
      return 3;
    case lcSample:
      return 5;
    default:
      return 4;
  }
}

TSeparator sampleSeparator(TLayoutItem prev, char16_t code) {
  using I = TLayoutItem;
  // A sample has no paragraph breaks. Its first item takes nothing, text after a gram or label may
  // drop its blank before punctuation, an element after text drops it after '(', and all else
  // takes one blank.
  if (prev == I::None) return TSeparator::None;
  if (code == 0)
    return (prev == I::Gram || prev == I::Label) ? TSeparator::SpaceUnlessPunct : TSeparator::Space;
  return prev == I::Text ? TSeparator::SpaceUnlessOpen : TSeparator::Space;
}

}  // namespace

TSeparator SeparatorBefore(TLayoutItem prev, char16_t code, bool inSample) {
  if (inSample) return sampleSeparator(prev, code);
  using S = TSeparator;
  // Rows: the item before, in the order of TLayoutItem.
  static constexpr S kTable[7][6] = {
      /* none   */ {S::None, S::None, S::None, S::None, S::None, S::None},
      /* text   */
      {S::None, S::Para, S::SpaceUnlessOpen, S::SpaceUnlessOpen, S::SpaceUnlessOpen, S::SampleLine},
      /* rom,dot*/ {S::Para, S::Para, S::Para, S::Space, S::Para, S::SampleLine},
      /* br,let */ {S::Space, S::Para, S::Space, S::Space, S::Space, S::SampleLine},
      /* gram   */ {S::Para, S::Para, S::Para, S::Space, S::Para, S::SampleLine},
      /* label  */ {S::SpaceUnlessPunct, S::Para, S::Space, S::Space, S::Space, S::SampleLine},
      /* sample */ {S::Para, S::Para, S::Para, S::Para, S::Para, S::SampleLine},
  };
  // The row is the enum's value, so the rows must keep TLayoutItem's order. For example, a gram
  // (row 4) followed by a gram code (column 3) gives Space, but text (column 0) after it gives
  // Para.
  return kTable[static_cast<int>(prev)][columnOf(code)];
}

bool NoSpaceBefore(char16_t c) {
  return c == u')' || c == u',' || c == u'.' || c == u':' || c == u';';
}

std::string RomanText(unsigned value) {
  // Other values, 0 included, fall back: 31 gives "R31".
  if (value >= 1 && value <= 30) return RomanTable[value];
  return "R" + std::to_string(value);
}
