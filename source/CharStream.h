// Character streams of the dictionary source language: a source file read in
// blocks or a text held in memory, yielding UTF-16 code units while tracking
// rows, columns and the current lexeme, with the vector scans the tag reader
// and the text machines use (SourceTags.h, LexemeMachines.h). Also the
// positioned parse error and the callbacks of the parsers (Parser.h).
//
// A stream yields UTF-16 code units: a file or byte string yields each byte
// of its code page as one unit (the text machines convert pieces with the
// language of their element), wide text (what the user types into the
// editor) yields its own units and is used as it is, never squeezed through a
// code page.
//
// Line breaks: CR, LF and CR LF each count as one line break, which the
// engine sees as one CR (rows, columns, text normalisation and the tag rules
// treat them alike).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#define DICORUM_SOURCE_SSE2 1
#endif

#include "platform/SysUtils.h"

// The positioned parse error. The six positions are zero except in the
// exception raised by TParser::Parse (0-based rows and columns; positions in
// characters since the start of the text).
class EParser : public Exception {
 public:
  explicit EParser(std::string message) : Exception(std::move(message)) {}
  int32_t StartCol = 0;
  int32_t StartRow = 0;
  int32_t EndCol = 0;
  int32_t EndRow = 0;
  int32_t StartPos = 0;
  int32_t EndPos = 0;
};

// A callback bound to an object: the object pointer and a function that takes
// it first. Two events are equal when both parts are.
template <class... Args>
struct TEvent {
  void* Object = nullptr;
  void (*Code)(void* object, Args... args) = nullptr;

  // Binds a member function: TEvent<...>::Of<&TForm::Handler>(form).
  template <auto Method, class C>
  static TEvent Of(C* object) {
    return TEvent{object, [](void* o, Args... args) { (static_cast<C*>(o)->*Method)(args...); }};
  }
  explicit operator bool() const { return Code != nullptr; }
  void operator()(Args... args) const { Code(Object, args...); }
  friend bool operator==(const TEvent&, const TEvent&) = default;
};

// (sender, position, size, var abort): progress of a parse; setting abort ends
// the parse with the silent EAbort.
using TParseProgressEvent = TEvent<void*, int32_t, int32_t, bool&>;
// (title, body) of one entry of a source file.
using TEntryEvent = TEvent<const std::u16string&, const std::u16string&>;

// ---------------------------------------------------------------------------
// Character streams

class TCharStream {
 public:
  virtual ~TCharStream() = default;
  TCharStream(const TCharStream&) = delete;
  TCharStream& operator=(const TCharStream&) = delete;

  TParseProgressEvent OnProgress;
  int32_t StartCol = 0;   // column of the first character of the lexeme (0-based)
  int32_t StartRow = 0;   // row of the first character of the lexeme (0-based)
  int32_t Col = 0;        // characters read on the current row
  int32_t Row = 0;        // line breaks read so far
  int32_t StartPos = 0;   // Position when the lexeme started
  std::u16string Buffer;  // the current lexeme (first LexLen units) when it left the window
  int32_t LexLen = 0;
  int32_t Position = 0;  // characters consumed (line feeds included)
  int32_t Size = 0;      // characters of the whole text
  int32_t ProgressMask = 1;

  // Reads the next raw character; false at the end of the text. Reports
  // progress (and raises EAbort when the callback asks for it).
  virtual bool GetChar(char16_t& ch);
  // Steps back one character. REQUIRES: the character is not a line break.
  virtual void PutBack();
  // PutBack without a call while the character is still in the window.
  inline void StepBack();
  // Consumes, as NextChar would one by one, the characters before the next
  // `stop`, line break, progress report or end of the window, while the
  // lexeme stays within maxLen characters; `last` becomes the last of them.
  __attribute__((always_inline)) inline void ScanPlain(char16_t stop, int32_t maxLen,
                                                       char16_t& last);
  // With a '<' put back: when the window holds the '<' and a '>' within
  // the longest spelling (no progress report due before them), packs the
  // units up to the '>' as a key for FindTagKey and gives its length. Reads
  // nothing; a key that matches a spelling holds no line break and no
  // control character.
  inline bool PeekTag(uint64_t& lo, uint64_t& hi, int32_t& length) const;
  // Marks and consumes the `length` units PeekTag looked at, as the tag
  // reader would.
  inline void TakeTag(int32_t length);
  // The next character when NextChar would take it from the window without
  // a progress report; false otherwise.
  inline bool PeekChar(char16_t& ch) const;
  // Reads text up to the next '<' that opens a tag (one not preceded by a
  // backslash) and leaves it as if it had been read and put back; false at
  // the end of the text. `prev` is the character before the cursor.
  __attribute__((always_inline)) inline bool SeekTag(char16_t& prev);

  // The next character of the lexeme, line breaks folded into one CR.
  // Raises EParser when the lexeme would exceed 32768 characters.
  inline bool NextChar(char16_t& ch);
  void Mark() {
    StartCol = Col;
    StartRow = Row;
    StartPos = Position;
    LexLen = 0;
    lex_start_ = CharPos;
    lex_in_window_ = true;
  }
  std::u16string Lexeme() const { return std::u16string(LexemeView()); }
  // REQUIRES: valid until the next call that reads, puts back or marks.
  std::u16string_view LexemeView() const { return {lexemeData(), size_t(LexLen)}; }
  // Drops trailing line breaks from the lexeme; the end lies on StartRow.
  void LexemeEnd(int32_t& endCol, int32_t& endRow);

  // True when the characters are UTF-16 text; false when they are the bytes
  // of a code page.
  bool IsWide() const { return wide_; }

  static constexpr int32_t kMaxLexeme = 32768;
  static constexpr int32_t kBufferStep = 1024;

 protected:
  TCharStream(int32_t size, bool wide);
  // Sets Size and the progress mask that goes with it.
  void SetSize(int32_t size);
  // The units not yet consumed lie in Chars[CharPos, CharLen); descendants
  // keep this window up to date so that NextChar can read without a call.
  const char16_t* Chars = nullptr;
  int32_t CharPos = 0;
  int32_t CharLen = 0;
  // Recomputes FastEnd; descendants call it whenever they move the window.
  // REQUIRES: KeepLexeme was called before the window's units changed.
  void UpdateFastEnd();
  // Chars[CharPos, FastEnd) can be consumed without GetChar: they lie in the
  // window and the text, and no progress report falls on them. 0 (always
  // the slow path) until a descendant updates it.
  int32_t FastEnd = 0;
  // Copies a lexeme that still lies in the window into Buffer; descendants
  // call it before they replace the window's units.
  void KeepLexeme() {
    if (lex_in_window_) keepLexemeSlow();
  }

 private:
  const char16_t* lexemeData() const { return lex_in_window_ ? Chars + lex_start_ : buf_; }
  void keepLexemeSlow();
  template <bool kStore>
  __attribute__((always_inline)) inline int32_t scanPlain(const char16_t* p, char16_t* d,
                                                          int32_t limit, char16_t stop);
  // SeekTag past a line break, an escaped '<' or the end of the window.
  bool seekTagSlow(char16_t& prev);
  void growBuffer();
  void reserveLexeme(int32_t length);
  char16_t* buf_ = nullptr;  // Buffer.data(), kept across growths
  int32_t buf_cap_ = 0;      // Buffer.size()
  bool wide_;
  bool after_cr_ = false;  // the last raw character was a CR
  // Most lexemes are the window's units as they stand: then the lexeme is
  // Chars[lex_start_, lex_start_ + LexLen) and nothing is copied. It moves to
  // Buffer when a line feed is folded or the window is about to change.
  int32_t lex_start_ = 0;
  bool lex_in_window_ = false;
};

// A source file read in 16384-byte blocks; one character can be put back
// across a block boundary.
class TFileCharStream : public TCharStream {
 public:
  static constexpr int32_t kBlockSize = 16384;
  // Opens the file for reading; EOSError when it cannot be opened.
  explicit TFileCharStream(const std::string& fileName);
  ~TFileCharStream() override;
  bool GetChar(char16_t& ch) override;
  void PutBack() override;

 private:
  void readBlock();
  int fd_ = -1;
  std::array<unsigned char, kBlockSize> raw_{};
  // The block widened to units; CharPos and CharLen serve as the block's
  // read position and valid length.
  std::array<char16_t, kBlockSize> Block{};
};

// A whole text held in memory: the bytes of a code page or wide text.
class TStringCharStream : public TCharStream {
 public:
  explicit TStringCharStream(std::string text);
  explicit TStringCharStream(std::u16string text);
  bool GetChar(char16_t& ch) override;
  void PutBack() override;

 private:
  TStringCharStream(std::u16string text, bool wide);
  std::u16string Text;
};

// ---------------------------------------------------------------------------

inline bool TCharStream::NextChar(char16_t& ch) {
  for (;;) {
    if (CharPos < FastEnd) {
      ch = Chars[CharPos++];
      ++Position;
    } else if (!GetChar(ch)) {
      return false;
    }
    if (ch == u'\n') {
      // The lexeme holds a CR where the text has a line feed, or skips it.
      KeepLexeme();
      if (after_cr_) {
        after_cr_ = false;
        continue;
      }
      ch = u'\r';
    } else {
      after_cr_ = ch == u'\r';
    }
    break;
  }
  ++Col;
  if (lex_in_window_) {
    // Buffer never grows past kMaxLexeme units, so this is the same limit.
    if (LexLen >= kMaxLexeme) growBuffer();
  } else if (LexLen >= buf_cap_) {
    growBuffer();
  }
  if (ch == u'\r') {
    Col = 0;
    ++Row;
  }
  if (lex_in_window_)
    ++LexLen;
  else
    buf_[LexLen++] = ch;
  return true;
}

template <bool kStore>
inline int32_t TCharStream::scanPlain(const char16_t* p, char16_t* d, int32_t limit,
                                      char16_t stop) {
  int32_t n = 0;
#ifdef DICORUM_SOURCE_SSE2
  // Eight units at a time; when storing, the whole group is copied (the
  // buffer holds `limit` more units) and the length then cut at the first stop.
  const __m128i vStop = _mm_set1_epi16(short(stop));
  const __m128i vCr = _mm_set1_epi16(0x0D);
  const __m128i vLf = _mm_set1_epi16(0x0A);
  for (; n + 8 <= limit; n += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n));
    if constexpr (kStore) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n), v);
    const __m128i hit = _mm_or_si128(
        _mm_cmpeq_epi16(v, vStop), _mm_or_si128(_mm_cmpeq_epi16(v, vCr), _mm_cmpeq_epi16(v, vLf)));
    const unsigned mask = unsigned(_mm_movemask_epi8(hit));
    if (mask != 0) return n + int32_t(__builtin_ctz(mask) / 2);
  }
#endif
  for (; n < limit; ++n) {
    const char16_t c = p[n];
    if (c <= 0x3E && (c == stop || c == u'\r' || c == u'\n')) break;
    if constexpr (kStore) d[n] = c;
  }
  return n;
}

inline void TCharStream::ScanPlain(char16_t stop, int32_t maxLen, char16_t& last) {
  int32_t limit = FastEnd - CharPos;
  if (maxLen - LexLen < limit) limit = maxLen - LexLen;
  if (limit <= 0) return;
  const char16_t* p = Chars + CharPos;
  int32_t n;
  if (lex_in_window_) {
    n = scanPlain<false>(p, nullptr, limit, stop);
  } else {
    if (LexLen + limit > buf_cap_) reserveLexeme(LexLen + limit);
    n = scanPlain<true>(p, buf_ + LexLen, limit, stop);
  }
  if (n == 0) return;
  LexLen += n;
  Col += n;
  Position += n;
  CharPos += n;
  after_cr_ = false;
  last = p[n - 1];
}

inline bool TCharStream::PeekTag(uint64_t& lo, uint64_t& hi, int32_t& length) const {
  // Sixteen units are looked at: the '<', the longest spelling's 13 more
  // characters and its '>', and one past.
  if (FastEnd - CharPos < 16) return false;
  const char16_t* p = Chars + CharPos;
  // A control character right after the '<' is never a tag; 0x0F would fold
  // onto the '/' of a closing tag.
  if (p[1] < 0x20) return false;
#ifdef DICORUM_SOURCE_SSE2
  alignas(16) static constexpr uint8_t kKeep[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
  const __m128i vClose = _mm_set1_epi16(u'>');
  // Bit i stands for unit i; unit 0 is the '<', unit 15 is past the longest tag.
  const unsigned close = unsigned(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(v0, vClose),
                                                                    _mm_cmpeq_epi16(v1, vClose)))) &
                         0x7FFEu;
  if (close == 0) return false;
  const int32_t k = __builtin_ctz(close);
  // The key: the units with bit 0x20 set, one byte each (units above 0xFF
  // become 0 or 0xFF), zero after the '>'.
  const __m128i base = _mm_set1_epi16(0x20);
  const __m128i key =
      _mm_and_si128(_mm_packus_epi16(_mm_or_si128(v0, base), _mm_or_si128(v1, base)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeep + 15 - k)));
  lo = uint64_t(_mm_cvtsi128_si64(key));
  hi = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(key, key)));
#else
  lo = 0x3C;
  hi = 0;
  int32_t k = 1;
  for (;; ++k) {
    if (k == 15) return false;
    const char16_t c = p[k];
    const uint64_t b = c == u'>' ? 0x3E : c > 0xFF ? 0xFF : uint64_t((c | 0x20) & 0xFF);
    if (k < 8)
      lo |= b << (8 * k);
    else
      hi |= b << (8 * (k - 8));
    if (c == u'>') break;
  }
#endif
  length = k + 1;
  return true;
}

inline void TCharStream::TakeTag(int32_t length) {
  Mark();  // the tag stays in the window as the lexeme
  LexLen = length;
  Col += length;
  Position += length;
  CharPos += length;
  after_cr_ = false;
}

inline bool TCharStream::PeekChar(char16_t& ch) const {
  if (CharPos >= FastEnd) return false;
  ch = Chars[CharPos];
  return true;
}

inline bool TCharStream::SeekTag(char16_t& prev) {
  char16_t ch;
  ScanPlain(u'<', kMaxLexeme, prev);
  if (PeekChar(ch) && ch == u'<' && prev != u'\\') return true;
  return seekTagSlow(prev);
}

inline void TCharStream::StepBack() {
  if (CharPos > 0) {
    --Position;
    --LexLen;
    --Col;
    --CharPos;
    UpdateFastEnd();  // the character may be one that reports progress
  } else {
    PutBack();
  }
}
