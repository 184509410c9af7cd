// Entry bodies between the wide lexeme form and the stored form: see BodyCodec.h.
#include "dictionary/BodyCodec.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "dictionary/BodyWalk.h"
#include "dictionary/CodePages.h"
#include "dictionary/LocaleUtils.h"

namespace {

constexpr char16_t kCR = 0x0D;
constexpr unsigned char kSwitch = 0x0E;

inline bool IsTextChar(char16_t ch) { return ch == kCR || ch >= 0x20; }
inline bool IsTextByte(unsigned char b) { return b == 0x0D || b >= 0x20; }

using body_walk::NotFinished;
using body_walk::UnexpectedLexeme;

// text[i] is the character, told at position `at` of the body (from 0). A
// pair of surrogates is named as the one character it makes.
[[noreturn]] void Unstorable(std::u16string_view text, size_t i, size_t at) {
  unsigned ch = text[i];
  if (ch >= 0xD800 && ch < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
      text[i + 1] < 0xE000) {
    ch = 0x10000 + ((ch - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
  }
  throw EBodyError(Format(
      "Character U+%04X at position %zu cannot be stored: the code pages of the dictionary's "
      "languages cannot carry it back",
      ch, at + 1));
}

// For one kind of text run (body text or reference, of one language pair):
// the byte the full rule of TEncoder::SwitchingRun writes for each character
// at the run's start, where no stretch is open, when it writes it without
// switching; 0 where the rule switches or refuses (0 is never a text byte).
// Blocks of 256 characters are built on first use.
class TRunTable {
 public:
  // cs0 and ownPage: the run's character set and code page; titleTable: the
  // page that switched stretches are read in.
  TRunTable(int cs0, uint16_t ownPage, const char16_t* titleTable)
      : cs0_(cs0), ownPage_(ownPage), ownTable_(CodePageTable(ownPage)), titleTable_(titleTable) {}

  const uint8_t* Block(unsigned high) const {
    const uint8_t* b = blocks_[high].load(std::memory_order_acquire);
    return b != nullptr ? b : Build(high);
  }

 private:
  static int ReadsBack(const char16_t* table, char16_t ch, int byte) {
    if (byte < 0 || !IsTextByte(static_cast<unsigned char>(byte))) return -1;
    return table[byte] == ch ? byte : -1;
  }

  // The choice TEncoder::SwitchingRun makes for ch with no stretch open, when
  // it writes the byte without switching; 0 otherwise.
  uint8_t Decide(char16_t ch) const {
    if (!IsTextChar(ch)) return 0;
    const TCharsetByte cb = CharToCharsetByte(ch);
    if (cb.Ok) {
      const int listed = static_cast<unsigned char>(cb.Byte);
      if (cb.Charset == DEFAULT_CHARSET || cb.Charset == cs0_) {
        if (ReadsBack(ownTable_, ch, listed) >= 0) return static_cast<uint8_t>(listed);
      } else if (ReadsBack(titleTable_, ch, listed) >= 0) {
        return 0;  // switches
      }
    }
    const int own = ReadsBack(ownTable_, ch, CodePageCharToByte(ownPage_, ch));
    return own < 0 ? 0 : static_cast<uint8_t>(own);
  }

  // Out of line, so that the lookup inlines into the copying loop.
  [[gnu::noinline]] const uint8_t* Build(unsigned high) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint8_t* b = blocks_[high].load(std::memory_order_relaxed);
    if (b != nullptr) return b;
    auto block = std::make_unique<uint8_t[]>(256);
    for (unsigned l = 0; l < 256; ++l) block[l] = Decide(static_cast<char16_t>(high << 8 | l));
    b = block.get();
    owned_[high] = std::move(block);
    blocks_[high].store(b, std::memory_order_release);
    return b;
  }

  int cs0_;
  uint16_t ownPage_;
  const char16_t* ownTable_;
  const char16_t* titleTable_;
  mutable std::mutex mutex_;
  mutable std::array<std::atomic<const uint8_t*>, 256> blocks_{};
  mutable std::array<std::unique_ptr<uint8_t[]>, 256> owned_;
};

}  // namespace

// What encoding needs to know of a dictionary's two languages.
struct body_codec::TLanguagePair {
  int csTitle, csBody;
  uint16_t titlePage, bodyPage;
  const char16_t* titleTable;
  const char16_t* bodyTable;
  TRunTable bodyRun, refRun;

  TLanguagePair(int csT, int csB, uint16_t pageT, uint16_t pageB)
      : csTitle(csT),
        csBody(csB),
        titlePage(pageT),
        bodyPage(pageB),
        titleTable(CodePageTable(pageT)),
        bodyTable(CodePageTable(pageB)),
        bodyRun(csB, pageB, titleTable),
        refRun(csT, pageT, titleTable) {}
};

namespace {

using body_codec::TLanguagePair;

// One TLanguagePair per distinct (sets, pages), kept for the program's life;
// the last one each thread used is found without a lock.
const TLanguagePair& LanguagePair(uint32_t titleLocale, uint32_t bodyLocale) {
  thread_local uint32_t lastKey = 0;
  thread_local const TLanguagePair* last = nullptr;
  const uint32_t key = uint32_t{LangIdOf(titleLocale)} << 16 | LangIdOf(bodyLocale);
  if (last != nullptr && key == lastKey) return *last;
  // Keyed by what the languages decide, so that a file naming ever new
  // sub-languages cannot make the map grow beyond the few real combinations.
  const int csTitle = LocaleToCharset(titleLocale);
  const int csBody = LocaleToCharset(bodyLocale);
  const uint16_t titlePage = LocaleToCodePage(titleLocale);
  const uint16_t bodyPage = LocaleToCodePage(bodyLocale);
  const uint64_t pairKey =
      uint64_t(csTitle) << 48 | uint64_t(csBody) << 32 | uint64_t{titlePage} << 16 | bodyPage;
  static std::mutex mutex;
  static std::map<uint64_t, std::unique_ptr<TLanguagePair>> pairs;
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<TLanguagePair>& pair = pairs[pairKey];
  if (!pair) pair = std::make_unique<TLanguagePair>(csTitle, csBody, titlePage, bodyPage);
  lastKey = key;
  last = pair.get();
  return *last;
}

// Writes the wide lexeme form as stored bytes, checking the grammar on the
// way. Every text byte is checked to read back as the character it stands for,
// in the code page the reader will use for it.
class TEncoder {
 public:
  // Writes into `buffer` from its start; its size is only ever raised.
  TEncoder(const TLanguagePair& languages, std::u16string_view w, std::string& buffer)
      : w_(w),
        out_(buffer),
        csTitle_(languages.csTitle),
        csBody_(languages.csBody),
        titlePage_(languages.titlePage),
        bodyPage_(languages.bodyPage),
        titleTable_(languages.titleTable),
        bodyTable_(languages.bodyTable),
        bodyRun_(languages.bodyRun),
        refRun_(languages.refRun) {
    // Most characters give one byte; switches and empty letters give more.
    // A buffer kept from the bodies before is not cleared again.
    const size_t room = w.size() + w.size() / 8 + 16;
    if (out_.size() < room) out_.resize(room);
  }

  // The length of the stored form, in the first bytes of the buffer.
  size_t Run() {
    WalkBody<TBodyRules::Strict>(w_, *this);
    if (q_ > kMaxStoredBody) {
      throw EBodyError(
          Format("Body too long to store: %zu bytes, at most %zu", q_, kMaxStoredBody));
    }
    return q_;
  }

  // The items of the body (see BodyWalk.h).

  void Text(std::u16string_view run, size_t at) { convert(false, run, at); }

  // 1, 2, 3: code and the low byte of the value; the closing code is implied.
  void Number(char16_t code, std::u16string_view value, size_t at) {
    if (value[0] > 0xFF) Unstorable(value, 0, at);
    Put(code);
    Put(value[0]);
  }

  // 4: one character, or none. An empty letter is stored as 4 and an empty
  // switched stretch (0x0E, 0x0E), which reads back as the two codes alone.
  void Letter(std::u16string_view run, size_t at) {
    Put(lcLetter);
    if (run.empty()) {
      Put(kSwitch);
      Put(kSwitch);
      return;
    }
    convert(false, run.substr(0, 1), at);
    if (run.size() > 1) UnexpectedLexeme(run[1], at + 1);
  }

  // 5 to 9: plain text between two codes; 9 is in the title language.
  void Label(char16_t code, std::u16string_view run, size_t at) {
    Put(code);
    convert(code == lcRef, run, at);
    Put(code);
  }

  void SampleBegin(size_t) { Put(lcSample); }
  void SampleEnd() { Put(lcSample); }

  // 12: raw 8-bit values between two codes.
  void Phonetic(std::u16string_view codes, size_t at) {
    Put(lcPhonetic);
    Reserve(codes.size() + 1);
    for (size_t i = 0; i < codes.size(); ++i) {
      if (codes[i] > 0xFF) Unstorable(codes, i, at + i);
      out_[q_++] = static_cast<char>(codes[i]);
    }
    Put(lcPhonetic);
  }

 private:
  // A text run that starts at `at`.
  void convert(bool ref, std::u16string_view run, size_t at) {
    p_ = at;
    TextRun(ref, run.size());
  }

  // Room for n more bytes after q_.
  void Reserve(size_t n) {
    if (out_.size() - q_ < n) Grow(n);
  }
  [[gnu::noinline]] void Grow(size_t n) { out_.resize(std::max(out_.size() * 2, q_ + n)); }
  void Put(unsigned b) {
    Reserve(1);
    out_[q_++] = static_cast<char>(b);
  }

  // Text characters from p_ (at most `limit`). The characters that the run's
  // own page holds are copied through the run's table until the first one
  // that needs the full rule; from there SwitchingRun goes on.
  void TextRun(bool ref, size_t limit) {
    const size_t end = limit >= w_.size() - p_ ? w_.size() : p_ + limit;
    const TRunTable& table = ref ? refRun_ : bodyRun_;
    Reserve(end - p_);
    const char16_t* w = w_.data();
    char* out = out_.data() + q_;
    size_t p = p_;
    unsigned high = 0x100;
    const uint8_t* block = nullptr;
    while (p < end) {
      // ASCII is neutral and reads back as itself in every listed page: four
      // characters at a time where they are all ASCII text.
      if (end - p >= 4) {
        const uint64_t x = FourChars(w + p);
        if (FourAscii(x) && body_walk::AllFromSpace(x)) {
          StoreFourLowBytes(x, out);
          out += 4;
          p += 4;
          continue;
        }
      }
      const char16_t ch = w[p];
      if (ch >= 0x20 && ch < 0x80) {
        *out++ = static_cast<char>(ch);
        ++p;
        continue;
      }
      if ((ch >> 8) != high) {
        high = ch >> 8;
        block = table.Block(high);
      }
      const uint8_t b = block[ch & 0xFF];
      if (b == 0) break;  // not text, or not in the run's own page
      *out++ = static_cast<char>(b);
      ++p;
    }
    q_ = static_cast<size_t>(out - out_.data());
    p_ = p;
    if (p_ < end && IsTextChar(w_[p_])) SwitchingRun(ref, end);
  }

  // The byte of `ch` when it reads back as `ch` at the given stretch parity;
  // -1 otherwise. Outside stretches a run reads in its own language's page,
  // inside them (and everywhere in a reference) in the title language's page.
  int ReadsBackAs(char16_t ch, bool ref, bool inStretch, int byte) const {
    const char16_t* table = (ref || inStretch) ? titleTable_ : bodyTable_;
    if (byte < 0 || !IsTextByte(static_cast<unsigned char>(byte))) return -1;
    return table[byte] == ch ? byte : -1;
  }

  // The rest of a text run up to `end`, from a point where no stretch is
  // open. A character of another character set than the current one opens a
  // switched stretch; the run closes with as many 0x0E as it switched. When
  // the listed byte of a character would not read back, the byte of the page
  // that is read at that point (or, switching, at the other point) is used;
  // failing both, the character is refused.
  [[gnu::noinline]] void SwitchingRun(bool ref, size_t end) {
    const int cs0 = ref ? csTitle_ : csBody_;
    const uint16_t ownPage = ref ? titlePage_ : bodyPage_;
    const TRunTable& table = ref ? refRun_ : bodyRun_;
    int current = cs0;
    unsigned open = 0;
    for (; p_ < end && IsTextChar(w_[p_]); ++p_) {
      const char16_t ch = w_[p_];
      if (ch < 0x80) {
        // ASCII is neutral and reads back as itself in every listed page.
        Put(ch);
        continue;
      }
      if ((open & 1) == 0 && current == cs0) {
        // Back in the run's own set outside a stretch: as at the run's start.
        const uint8_t b = table.Block(ch >> 8)[ch & 0xFF];
        if (b != 0) {
          Put(b);
          continue;
        }
      }
      const bool inStretch = (open & 1) != 0;
      const TCharsetByte cb = CharToCharsetByte(ch);
      bool switchSet = cb.Charset != DEFAULT_CHARSET && cb.Charset != current;
      int byte =
          cb.Ok ? ReadsBackAs(ch, ref, inStretch != switchSet, static_cast<unsigned char>(cb.Byte))
                : -1;
      int newCurrent = switchSet ? cb.Charset : current;
      if (byte < 0) {
        const uint16_t herePage = (ref || inStretch) ? titlePage_ : ownPage;
        const uint16_t otherPage = (ref || !inStretch) ? titlePage_ : ownPage;
        byte = ReadsBackAs(ch, ref, inStretch, CodePageCharToByte(herePage, ch));
        switchSet = false;
        newCurrent = current;
        if (byte < 0) {
          byte = ReadsBackAs(ch, ref, !inStretch, CodePageCharToByte(otherPage, ch));
          switchSet = true;
          newCurrent = inStretch ? cs0 : csTitle_;
        }
        if (byte < 0) Unstorable(w_, p_, p_);
      }
      if (switchSet) {
        Put(kSwitch);
        ++open;
      }
      current = newCurrent;
      Put(static_cast<unsigned char>(byte));
    }
    Reserve(open);
    for (unsigned i = 0; i < open; ++i) out_[q_++] = static_cast<char>(kSwitch);
  }

  std::u16string_view w_;
  size_t p_ = 0;
  std::string& out_;  // bytes [0, q_) are written
  size_t q_ = 0;
  int csTitle_, csBody_;
  uint16_t titlePage_, bodyPage_;
  const char16_t* titleTable_;
  const char16_t* bodyTable_;
  const TRunTable& bodyRun_;
  const TRunTable& refRun_;
};

// Reads stored bytes back into the wide lexeme form. Byte i is read through
// the 256-entry table of the title's or the body's code page.
class TDecoder {
 public:
  TDecoder(uint32_t titleLocale, uint32_t bodyLocale, std::string_view s)
      : s_(reinterpret_cast<const unsigned char*>(s.data())),
        n_(s.size()),
        tw_(CodePageTable(LocaleToCodePage(titleLocale))),
        bw_(CodePageTable(LocaleToCodePage(bodyLocale))) {
    // A numbered item (2 bytes) gives 3 characters, a letter (2 bytes) 3;
    // nothing gives more than two characters per byte.
    out_.resize(2 * n_ + 2);
    buf_ = out_.data();
  }

  std::u16string Run() {
    while (p_ < n_) {
      const unsigned char b = s_[p_];
      switch (b) {
        case lcRom:
        case lcDot:
        case lcBracket:
          Numbered();
          break;
        case lcLetter:
          Letter();
          break;
        case lcGender:
        case lcGram:
        case lcSpecGram:
        case lcSubject:
          Plain(bw_);
          break;
        case lcRef:
          Plain(tw_);
          break;
        case lcSample:
          Sample();
          break;
        case lcPhonetic:
          Phonetic();
          break;
        case kSwitch:
          Stretch();
          break;
        default:
          if (!IsTextByte(b)) UnexpectedLexeme(b, p_);
          Text(bw_);
      }
    }
    out_.resize(q_);
    return std::move(out_);
  }

 private:
  void Out(char16_t c) { buf_[q_++] = c; }

  void Numbered() {
    const size_t start = p_;
    const unsigned char code = s_[p_];
    Out(code);
    if (++p_ >= n_) NotFinished(code, start);
    Out(s_[p_]);
    ++p_;
    Out(code);
  }

  void Letter() {
    const size_t start = p_;
    Out(lcLetter);
    if (++p_ >= n_) NotFinished(lcLetter, start);
    const unsigned char b = s_[p_];
    if (b == kSwitch) {
      Stretch();
    } else {
      if (!IsTextByte(b)) UnexpectedLexeme(b, p_);
      Out(bw_[b]);
      ++p_;
    }
    Out(lcLetter);
  }

  void Plain(const char16_t* table) {
    const size_t start = p_;
    const unsigned char code = s_[p_];
    Out(code);
    ++p_;
    Text(table);
    if (p_ >= n_) NotFinished(code, start);
    if (s_[p_] != code) UnexpectedLexeme(s_[p_], p_);
    Out(code);
    ++p_;
  }

  void Sample() {
    const size_t start = p_;
    Out(lcSample);
    ++p_;
    for (;;) {
      if (p_ >= n_) NotFinished(lcSample, start);
      const unsigned char b = s_[p_];
      if (b == lcLetter) {
        Letter();
      } else if (b >= lcGender && b <= lcSubject) {
        Plain(bw_);
      } else if (b == lcRef) {
        Plain(tw_);
      } else if (b == lcSample) {
        Out(lcSample);
        ++p_;
        return;
      } else if (b == kSwitch) {
        Stretch();
      } else if (IsTextByte(b)) {
        Text(bw_);
      } else {
        UnexpectedLexeme(b, p_);
      }
    }
  }

  void Phonetic() {
    const size_t start = p_;
    Out(lcPhonetic);
    for (;;) {
      if (++p_ >= n_) NotFinished(lcPhonetic, start);
      const unsigned char b = s_[p_];
      if (b == lcPhonetic) break;
      if (b < 0x20) UnexpectedLexeme(b, p_);
      Out(b);
    }
    Out(lcPhonetic);
    ++p_;
  }

  void Text(const char16_t* table) {
    for (;;) {
      // The hot loop works on locals; stretches go through the members.
      const unsigned char* s = s_;
      const size_t n = n_;
      size_t p = p_;
      char16_t* out = buf_ + q_;
      while (p < n && IsTextByte(s[p])) *out++ = table[s[p++]];
      p_ = p;
      q_ = static_cast<size_t>(out - buf_);
      if (p_ >= n_ || s_[p_] != kSwitch) return;
      Stretch();
    }
  }

  // Bytes up to the next 0x0E, read in the title language's page.
  void Stretch() {
    const size_t start = p_;
    ++p_;
    while (p_ < n_ && IsTextByte(s_[p_])) Out(tw_[s_[p_++]]);
    if (p_ >= n_) NotFinished(lcCharsetSwitch, start);
    if (s_[p_] != kSwitch) UnexpectedLexeme(s_[p_], p_);
    ++p_;
  }

  const unsigned char* s_;
  size_t n_;
  size_t p_ = 0;
  const char16_t* tw_;
  const char16_t* bw_;
  std::u16string out_;
  char16_t* buf_;
  size_t q_ = 0;
};

// The checks of the encoder that need no code page: the grammar, letters of
// one character, values and phonetic codes below U+0100.
struct TFormCheck {
  void Text(std::u16string_view, size_t) {}
  void Number(char16_t, std::u16string_view value, size_t at) {
    if (value[0] > 0xFF) Unstorable(value, 0, at);
  }
  void Letter(std::u16string_view run, size_t at) {
    if (run.size() > 1) UnexpectedLexeme(run[1], at + 1);
  }
  void Label(char16_t, std::u16string_view, size_t) {}
  void SampleBegin(size_t) {}
  void SampleEnd() {}
  void Phonetic(std::u16string_view codes, size_t at) {
    for (size_t i = 0; i < codes.size(); ++i) {
      if (codes[i] > 0xFF) Unstorable(codes, i, at + i);
    }
  }
};

}  // namespace

void body_walk::UnexpectedLexeme(unsigned code, size_t index) {
  throw EBodyError(Format("Unexpected lexeme: #%u. Position %zu.", code, index + 1));
}

void body_walk::NotFinished(unsigned code, size_t startIndex) {
  throw EBodyError(Format("Lexeme #%u not finished. Position: %zu.", code, startIndex + 1));
}

void CheckBodyForm(std::u16string_view wide) {
  TFormCheck check;
  WalkBody<TBodyRules::Strict>(wide, check);
}

std::string WideToStored(uint32_t titleLocale, uint32_t bodyLocale, std::u16string_view wide) {
  std::string out;
  WideToStored(titleLocale, bodyLocale, wide, out);
  return out;
}

void WideToStored(uint32_t titleLocale, uint32_t bodyLocale, std::u16string_view wide,
                  std::string& out) {
  out.resize(TEncoder(LanguagePair(titleLocale, bodyLocale), wide, out).Run());
}

TBodyEncoder::TBodyEncoder(uint32_t titleLocale, uint32_t bodyLocale)
    : languages_(&LanguagePair(titleLocale, bodyLocale)) {}

std::string_view TBodyEncoder::Encode(std::u16string_view wide) {
  // The encoder may move the buffer: its address is taken afterwards.
  const size_t n = TEncoder(*languages_, wide, buffer_).Run();
  return {buffer_.data(), n};
}

std::u16string StoredToWide(uint32_t titleLocale, uint32_t bodyLocale, std::string_view stored) {
  if (stored.empty()) return {};
  return TDecoder(titleLocale, bodyLocale, stored).Run();
}
