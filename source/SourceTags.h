// The tags of the dictionary source language: the fixed tag table and its
// lookup, the spellings of tags and of roman sense numbers, the normalisation
// of the text pieces between tags, and the tag reader over a character stream
// (CharStream.h). The writers of source text (SourceWriter.h, the source view
// in EntryFormat.h, `scrivano-cli dump`) take their spellings from here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "source/CharStream.h"

struct TTagRec {
  uint8_t Code;
  const char* Text;
  bool Full;
};
inline constexpr int kTagCount = 78;
extern const std::array<TTagRec, kTagCount> TagTable;
inline constexpr int32_t MaxTagLength = 14;

// The tag code of a spelling (case-insensitive, matched whole); 0 when unknown.
uint8_t FindTag(std::string_view text);
uint8_t FindTag(std::u16string_view text);
namespace tag_lookup {
// A perfect hash of the 78 spellings into 256 slots, one multiplication
// away from the packed spelling. A slot holds its spelling packed (lo, and hi
// with the tag code in the top byte, which no spelling reaches) or zeros.
struct TSlot {
  uint64_t lo;
  uint64_t hi;
};
extern const std::array<TSlot, 256> Slots;
constexpr size_t SlotOf(uint64_t lo, uint64_t hi) {
  return size_t(((lo ^ (hi << 1)) * 0xEC9DF7D1DE760EE1ull) >> 56);
}
inline constexpr uint64_t kSpellingBits = 0x00FFFFFFFFFFFFFFull;
}  // namespace tag_lookup

// The tag code of a spelling packed as TCharStream::PeekTag packs it.
inline uint8_t FindTagKey(uint64_t lo, uint64_t hi) {
  const tag_lookup::TSlot& slot = tag_lookup::Slots[tag_lookup::SlotOf(lo, hi)];
  return (slot.lo == lo && (slot.hi & tag_lookup::kSpellingBits) == hi) ? uint8_t(slot.hi >> 56)
                                                                        : 0;
}
// The opening tag of an element of the body form by its code (rom 1 to
// phonetic 12, titlelang 14); the closing tag is the next tag code. 0 for a
// code that no element has.
uint8_t ElementTag(char16_t code) noexcept;
// The spelling of a tag in its full or short form; "" when there is none.
std::string TagText(uint8_t code, bool full);

// Normalises a text piece: trims blanks (codes up to 32), folds runs of blanks
// into one space and resolves the escapes \\ \< \> \_ (space) and \n (CR).
std::string Unescape(std::string_view text);
std::u16string Unescape(std::u16string_view text);
// Appends the normalised piece to out.
void UnescapeTo(std::u16string_view text, std::u16string& out);

namespace source_text {
// The normaliser behind Unescape, shared with the text machines
// (LexemeMachines.cpp), which map the units through a code page as they go.
// Writes the normalised piece to out (room for text.size() characters) and
// returns its length. Every unit written goes through `map` (a code page
// table, say); the rules look at the units before mapping.
struct TSameUnit {
  template <class C>
  C operator()(C c) const {
    return c;
  }
};

template <class C, class Map = TSameUnit>
size_t UnescapeRaw(std::basic_string_view<C> text, C* const out, Map map = {}) {
  auto unit = [](C c) { return unsigned(std::make_unsigned_t<C>(c)); };
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && unit(text[begin]) <= 32) ++begin;
  while (end > begin && unit(text[end - 1]) <= 32) --end;
  C* w = out;
  bool afterWord = false;  // the last unit written was above a blank
  for (size_t i = begin; i < end; ++i) {
    const C c = text[i];
    if (unit(c) > 32 && c != C('\\')) {
      *w++ = map(c);
      afterWord = true;
    } else if (c == C('\\')) {
      if (++i >= end) break;
      switch (text[i]) {
        case C('\\'):
        case C('<'):
        case C('>'):
          *w++ = map(text[i]);
          afterWord = true;
          break;
        case C('_'):
          *w++ = map(C(' '));
          afterWord = false;
          break;
        case C('n'):
          *w++ = map(C('\r'));
          afterWord = false;
          break;
        default:
          break;
      }
    } else if (afterWord) {
      *w++ = map(C(' '));
      afterWord = false;
    }
  }
  return size_t(w - out);
}
}  // namespace source_text

class TTagMachine {
 public:
  explicit TTagMachine(TCharStream* stream) : stream_(stream) {}
  // Reads one tag; the caller has put its '<' back.
  uint8_t ReadTag() {
    uint64_t lo = 0;
    uint64_t hi = 0;
    int32_t length = 0;
    if (stream_->PeekTag(lo, hi, length)) {
      const uint8_t code = FindTagKey(lo, hi);
      if (code != 0) {
        stream_->TakeTag(length);
        return code;
      }
    }
    return readTagSlow();
  }

 private:
  // Tags that are not whole in the fast window, and errors: the tag read
  // character by character.
  uint8_t readTagSlow();
  TCharStream* const stream_;
};

// Spellings of the roman sense numbers 0..30.
extern const std::array<const char*, 31> RomanTable;
