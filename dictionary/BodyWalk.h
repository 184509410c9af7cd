// The one walk over the items of a body in the wide lexeme form (BodyCodec.h).
// The encoder, the grammar check, the entry views and the command-line front
// end all take a body apart through WalkBody and differ only in what their
// visitor does with the items.
//
// Two sets of rules:
// - TBodyRules::Strict, the form the service stores: text is CR and every
//   character from U+0020; an element ends with its own code; codes 1 to 3, 11
//   and 12 are refused inside a sample. A fault raises EBodyError
//   "Unexpected lexeme: #%d. Position %d." or
//   "Lexeme #%d not finished. Position: %d." (1-based positions). A letter may
//   hold a run of any length here: whether one character is required is the
//   visitor's business (the codec requires it, the front end does not).
// - TBodyRules::Lenient, the entry views: everything but the codes 1 to 9, 11,
//   12 and 14 to 31 is text; the character after an element's content is
//   skipped as its end whatever it is, and a body that ends inside an element
//   ends the walk there. A phonetic element may stand in a sample. A code
//   where none may stand goes to the visitor's Unexpected.
//
// The visitor (any class with these members):
//   void Text(std::u16string_view run, size_t at);
//   void Number(char16_t code, std::u16string_view value, size_t at);  // 1..3
//   void Letter(std::u16string_view run, size_t at);                   // 4
//   void Label(char16_t code, std::u16string_view run, size_t at);     // 5..9
//   void Phonetic(std::u16string_view codes, size_t at);               // 12
//   void SampleBegin(size_t at);                                       // 11
//   void SampleEnd();
//   [[noreturn]] void Unexpected(char16_t code);  // lenient rules only
// `at` is the 0-based position of the first character of the run, value or
// codes (of the opening code for SampleBegin). A value holds one character,
// or none when a lenient walk ends after the opening code. The visitor is
// called for an element before its end is checked: what it built is to be
// dropped when the walk throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dictionary/BodyCodec.h"
#include "dictionary/CodePages.h"

enum class TBodyRules { Strict, Lenient };

namespace body_walk {

// The two errors of the strict rules (positions 0-based here).
[[noreturn]] void UnexpectedLexeme(unsigned code, size_t index);
[[noreturn]] void NotFinished(unsigned code, size_t startIndex);

inline bool IsStrictText(char16_t c) { return c == 0x0D || c >= 0x20; }
inline bool IsMarker(char16_t c) {
  return (c >= 1 && c <= 9) || c == 11 || c == 12 || (c >= 14 && c <= 31);
}

// True when every lane of `x` (FourChars) is at least U+0020, text under both rules. A
// lane from U+8000 to U+801F gives false too: the caller then looks at the
// characters one by one, as it would without this test.
inline bool AllFromSpace(uint64_t x) {
  constexpr uint64_t kHigh = 0x8000800080008000u;
  // With each lane's top bit set first, subtracting 0x20 borrows from no
  // other lane and clears that bit only where the rest is below 0x20.
  return (((x | kHigh) - 0x0020002000200020u) & kHigh) == kHigh;
}

template <TBodyRules R, class V>
class TWalker {
 public:
  TWalker(std::u16string_view body, V& visitor) : w_(body), v_(visitor) {}

  void Run() {
    while (p_ < w_.size()) {
      const char16_t c = w_[p_];
      if (isText(c)) {
        text();
        continue;
      }
      switch (c) {
        case lcRom:
        case lcDot:
        case lcBracket:
          number();
          break;
        case lcLetter:
        case lcGender:
        case lcGram:
        case lcSpecGram:
        case lcSubject:
        case lcRef:
          marked(c);
          break;
        case lcSample:
          sample();
          break;
        case lcPhonetic:
          phonetic();
          break;
        default:
          unexpected(c, p_);
      }
    }
  }

 private:
  static constexpr bool kStrict = R == TBodyRules::Strict;
  static bool isText(char16_t c) { return kStrict ? IsStrictText(c) : !IsMarker(c); }
  bool atEnd() const { return p_ >= w_.size(); }

  [[noreturn]] void unexpected(char16_t c, size_t at) {
    if constexpr (kStrict) {
      UnexpectedLexeme(c, at);
    } else {
      (void)at;
      v_.Unexpected(c);
    }
  }

  // The text characters from p_; start_ is where they began.
  std::u16string_view run() {
    start_ = p_;
    const size_t n = w_.size();
    while (n - p_ >= 4 && AllFromSpace(FourChars(w_.data() + p_))) p_ += 4;
    while (p_ < n && isText(w_[p_])) ++p_;
    return w_.substr(start_, p_ - start_);
  }

  // A text run; its position is known once run() has scanned it.
  void text() {
    const std::u16string_view r = run();
    v_.Text(r, start_);
  }

  // After an element's content: its closing code (nothing to skip when a
  // lenient walk has reached the end of the body).
  void close(char16_t code, size_t start) {
    if (atEnd()) {
      if constexpr (kStrict) NotFinished(code, start);
      return;
    }
    if constexpr (kStrict) {
      if (w_[p_] != code) UnexpectedLexeme(w_[p_], p_);
    }
    ++p_;
  }

  void number() {
    const size_t start = p_;
    const char16_t code = w_[p_++];
    if (atEnd()) {
      if constexpr (kStrict) NotFinished(code, start);
      v_.Number(code, {}, p_);
      return;
    }
    v_.Number(code, w_.substr(p_, 1), p_);
    ++p_;
    close(code, start);
  }

  // Letter and the labels: a text run between two codes.
  void marked(char16_t code) {
    const size_t start = p_++;
    const std::u16string_view text = run();
    if (code == lcLetter) {
      v_.Letter(text, start_);
    } else {
      v_.Label(code, text, start_);
    }
    close(code, start);
  }

  void phonetic() {
    const size_t start = p_++;
    const size_t from = p_;
    while (p_ < w_.size() && w_[p_] >= 0x20) ++p_;
    v_.Phonetic(w_.substr(from, p_ - from), from);
    close(lcPhonetic, start);
  }

  void sample() {
    const size_t start = p_++;
    v_.SampleBegin(start);
    for (;;) {
      if (atEnd()) {
        if constexpr (kStrict) NotFinished(lcSample, start);
        break;
      }
      const char16_t c = w_[p_];
      if (c == lcSample) {
        ++p_;
        break;
      }
      if (isText(c)) {
        text();
      } else if (c == lcLetter || (c >= lcGender && c <= lcRef)) {
        marked(c);
      } else if (!kStrict && c == lcPhonetic) {
        phonetic();
      } else {
        unexpected(c, p_);
      }
    }
    v_.SampleEnd();
  }

  std::u16string_view w_;
  V& v_;
  size_t p_ = 0;
  size_t start_ = 0;  // where the last run began
};

}  // namespace body_walk

// Walks `body` under rules R, handing its items to `visitor` in order.
template <TBodyRules R, class V>
void WalkBody(std::u16string_view body, V& visitor) {
  body_walk::TWalker<R, V>(body, visitor).Run();
}
