// Streams, tag reader, lexeme machines and the two parsers of the dictionary
// source language (see Parser.h).
#include "source/Parser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "dictionary/LocaleUtils.h"
#include "source/EntryFormat.h"
#include "source/ParserStrings.h"
#include "source/Phonetic.h"
#include "source/RtfBytes.h"

using namespace parser_strings;

namespace {

// Text of stream units for a message: bytes are read in the system code page.
std::string unitsToUtf8(const TCharStream* stream, std::u16string_view units) {
  if (stream->IsWide()) return WideToUtf8(units);
  const char16_t* table = CodePageTable(0);
  std::u16string wide;
  wide.reserve(units.size());
  for (char16_t u : units) wide.push_back(u < 256 ? table[u] : u);
  return WideToUtf8(wide);
}

// Units of a byte stream back to their bytes.
std::string unitsToBytes(std::u16string_view units) {
  std::string bytes(units.size(), '\0');
  for (size_t i = 0; i < units.size(); ++i) bytes[i] = char(units[i] & 0xFF);
  return bytes;
}

// A code page may map a byte to a control character (some double-byte pages
// swap 0x7F with 0x1A); in a body it would read as an element code, so it
// becomes '?'. CR stays: it is the line break that \\n makes.
char16_t safeUnit(char16_t c) { return (c < 0x20 && c != u'\r') ? u'?' : c; }

bool isDoubleBytePage(uint16_t codePage) {
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

// The platform's integer conversion: blanks, an optional sign, then decimal
// digits or hexadecimal ones after '$', 'x', 'X' or '0x'; nothing may follow.
bool tryStrToInt(std::u16string_view s, int32_t& value) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && s[i] == u' ') ++i;
  bool negative = false;
  if (i < n && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  bool hex = false;
  if (i < n && s[i] == u'$') {
    hex = true;
    ++i;
  } else if (i < n && (s[i] == u'x' || s[i] == u'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  if (i >= n) return false;
  const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  uint64_t acc = 0;
  for (; i < n; ++i) {
    char16_t c = s[i];
    unsigned digit;
    if (c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else if (hex && c >= u'a' && c <= u'f') {
      digit = c - u'a' + 10;
    } else if (hex && c >= u'A' && c <= u'F') {
      digit = c - u'A' + 10;
    } else {
      return false;
    }
    acc = acc * (hex ? 16 : 10) + digit;
    if (acc > limit) return false;
  }
  uint32_t bits = uint32_t(acc);
  if (negative) bits = 0u - bits;
  value = int32_t(bits);
  return true;
}

int32_t streamInteger(const TCharStream* stream, std::u16string_view text) {
  int32_t value = 0;
  if (!tryStrToInt(text, value)) {
    throw EParser(Format(kNotValidInteger, unitsToUtf8(stream, text).c_str()));
  }
  return value;
}

}  // namespace

// ---------------------------------------------------------------------------
// TCharStream

TCharStream::TCharStream(int32_t size, bool wide) : wide_(wide) {
  SetSize(size);
  reserveLexeme(kBufferStep);
}

void TCharStream::SetSize(int32_t size) {
  Size = size;
  // Report about once per hundredth of the text: the largest 2^k - 1 below
  // Size / 100 (rounded half to even), at least 1.
  int32_t step = size / 100;
  const int32_t rest = size % 100;
  if (rest > 50 || (rest == 50 && (step & 1) != 0)) ++step;
  ProgressMask = 1;
  while (ProgressMask * 2 + 1 < step) ProgressMask = ProgressMask * 2 + 1;
}

bool TCharStream::GetChar(char16_t&) {
  if (Position < Size) {
    if ((Position & ProgressMask) == 0 && OnProgress) {
      bool abort = false;
      OnProgress(this, Position, Size, abort);
      if (abort) throw EAbort();
    }
    ++Position;
    return true;
  }
  if (OnProgress) {
    bool abort = false;
    OnProgress(this, Size, Size, abort);
  }
  return false;
}

void TCharStream::PutBack() {
  --Position;
  --LexLen;
  --Col;
  UpdateFastEnd();
}

void TCharStream::UpdateFastEnd() {
  // Stop before the next position that reports progress (whether or not a
  // callback is bound: GetChar decides that).
  int32_t limit = CharLen - CharPos;
  if (Size - Position < limit) limit = Size - Position;
  if ((Position & ProgressMask) == 0) {
    limit = 0;
  } else if ((Position | ProgressMask) + 1 - Position < limit) {
    limit = (Position | ProgressMask) + 1 - Position;
  }
  FastEnd = CharPos + (limit > 0 ? limit : 0);
}

void TCharStream::growBuffer() {
  if (LexLen >= kMaxLexeme) throw EParser(kLexemeTooLarge);
  Buffer.resize(Buffer.size() + kBufferStep);
  buf_ = Buffer.data();
  buf_cap_ = int32_t(Buffer.size());
}

void TCharStream::reserveLexeme(int32_t length) {
  // Grow in steps of kBufferStep; the caller keeps length within kMaxLexeme.
  size_t size = Buffer.size();
  while (size < size_t(length)) size += kBufferStep;
  Buffer.resize(size);
  buf_ = Buffer.data();
  buf_cap_ = int32_t(Buffer.size());
}

void TCharStream::LexemeEnd(int32_t& endCol, int32_t& endRow) {
  while (LexLen > 0 && (Buffer[size_t(LexLen - 1)] == u'\r' || Buffer[size_t(LexLen - 1)] == u'\n'))
    --LexLen;
  endRow = StartRow;
  endCol = StartCol + LexLen;
}

// ---------------------------------------------------------------------------
// TFileCharStream

namespace {

int openForReading(const std::string& fileName, int32_t& size) {
  int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseLastOSError();
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int code = errno;
    ::close(fd);
    RaiseOSError(code);
  }
  if (st.st_size > INT32_MAX) {
    ::close(fd);
    throw Exception(Format(kSourceTooLarge, fileName.c_str()));
  }
  size = int32_t(st.st_size);
  return fd;
}

// Reads up to `count` bytes, resuming after interruptions and short reads.
ssize_t readFully(int fd, unsigned char* data, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::read(fd, data + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseLastOSError();
    }
    if (n == 0) break;
    done += size_t(n);
  }
  return ssize_t(done);
}

}  // namespace

TFileCharStream::TFileCharStream(const std::string& fileName) : TCharStream(0, false) {
  int32_t size = 0;
  fd_ = openForReading(fileName, size);
  SetSize(size);
  Chars = Block.data();
}

TFileCharStream::~TFileCharStream() {
  if (fd_ >= 0) ::close(fd_);
}

void TFileCharStream::readBlock() {
  ssize_t n = readFully(fd_, raw_.data(), raw_.size());
  for (ssize_t i = 0; i < n; ++i) Block[size_t(i)] = raw_[size_t(i)];
  CharLen = int32_t(n);
  CharPos = 0;
  UpdateFastEnd();
}

bool TFileCharStream::GetChar(char16_t& ch) {
  if (!TCharStream::GetChar(ch)) return false;
  if (CharPos >= CharLen) {
    readBlock();
    if (CharLen == 0) {
      // The file became shorter while it was read: the text ends here.
      --Position;
      Size = Position;
      return TCharStream::GetChar(ch);
    }
  }
  ch = Block[size_t(CharPos++)];
  UpdateFastEnd();
  return true;
}

void TFileCharStream::PutBack() {
  TCharStream::PutBack();
  if (CharPos == 0) {
    // Step back into the previous block: read the block that ends with the
    // character at Position.
    off_t start = std::max<off_t>(0, off_t(Position) - (kBlockSize - 1));
    if (::lseek(fd_, start, SEEK_SET) < 0) RaiseLastOSError();
    readBlock();
    CharPos = int32_t(Position - start) + 1;
    if (CharPos > CharLen) CharPos = CharLen;
  }
  --CharPos;
  UpdateFastEnd();
}

// ---------------------------------------------------------------------------
// TStringCharStream

namespace {
std::u16string widenBytes(const std::string& text) {
  std::u16string units(text.size(), u'\0');
  for (size_t i = 0; i < text.size(); ++i) units[i] = static_cast<unsigned char>(text[i]);
  return units;
}
}  // namespace

TStringCharStream::TStringCharStream(std::string text)
    : TStringCharStream(widenBytes(text), false) {}

TStringCharStream::TStringCharStream(std::u16string text)
    : TStringCharStream(std::move(text), true) {}

TStringCharStream::TStringCharStream(std::u16string text, bool wide) : TCharStream(0, wide) {
  if (text.size() > size_t(INT32_MAX)) throw Exception(Format(kSourceTooLarge, "(text)"));
  Text = std::move(text);
  SetSize(int32_t(Text.size()));
  Chars = Text.data();
  CharLen = Size;
}

bool TStringCharStream::GetChar(char16_t& ch) {
  if (!TCharStream::GetChar(ch)) return false;
  CharPos = Position;
  ch = Text[size_t(Position - 1)];
  UpdateFastEnd();
  return true;
}

void TStringCharStream::PutBack() {
  TCharStream::PutBack();
  CharPos = Position;
  UpdateFastEnd();
}

// ---------------------------------------------------------------------------
// Tags

namespace {
constexpr std::array<TTagRec, kTagCount> kTagRows = {{
    {1, "<dictionary>", true},    {2, "</dictionary>", true},  {3, "<info>", true},
    {4, "</info>", true},         {5, "<grammar>", true},      {6, "</grammar>", true},
    {7, "<data>", true},          {8, "</data>", true},        {9, "<filename>", true},
    {10, "</filename>", true},    {11, "<name>", true},        {12, "</name>", true},
    {13, "<shortname>", true},    {14, "</shortname>", true},  {15, "<description>", true},
    {16, "</description>", true}, {17, "<titlelangid>", true}, {18, "</titlelangid>", true},
    {19, "<bodylangid>", true},   {20, "</bodylangid>", true}, {21, "<protected>", true},
    {22, "</protected>", true},   {23, "<compressed>", true},  {24, "</compressed>", true},
    {25, "<entry>", true},        {26, "</entry>", true},      {27, "<title>", true},
    {28, "</title>", true},       {29, "<body>", true},        {30, "</body>", true},
    {31, "<titlelang>", true},    {32, "</titlelang>", true},  {31, "<tl>", false},
    {32, "</tl>", false},         {33, "<rom>", true},         {34, "</rom>", true},
    {33, "<rm>", false},          {34, "</rm>", false},        {35, "<dot>", true},
    {36, "</dot>", true},         {35, "<d>", false},          {36, "</d>", false},
    {37, "<bracket>", true},      {38, "</bracket>", true},    {37, "<b>", false},
    {38, "</b>", false},          {39, "<letter>", true},      {40, "</letter>", true},
    {39, "<l>", false},           {40, "</l>", false},         {41, "<gender>", true},
    {42, "</gender>", true},      {41, "<gn>", false},         {42, "</gn>", false},
    {43, "<gram>", true},         {44, "</gram>", true},       {43, "<g>", false},
    {44, "</g>", false},          {45, "<specgram>", true},    {46, "</specgram>", true},
    {45, "<sg>", false},          {46, "</sg>", false},        {47, "<subject>", true},
    {48, "</subject>", true},     {47, "<s>", false},          {48, "</s>", false},
    {49, "<ref>", true},          {50, "</ref>", true},        {49, "<r>", false},
    {50, "</r>", false},          {51, "<sample>", true},      {52, "</sample>", true},
    {51, "<sm>", false},          {52, "</sm>", false},        {53, "<phonetic>", true},
    {54, "</phonetic>", true},    {53, "<p>", false},          {54, "</p>", false},
}};
}  // namespace

const std::array<TTagRec, kTagCount> TagTable = kTagRows;

namespace {

// Tag lookup: every spelling is at most 14 ASCII characters, so a lowered
// spelling packs into two 64-bit words (no spelling holds a NUL, so the words
// also fix its length); an open-addressed table of 256 slots holds the 78
// rows. Equivalent to a search of the sorted table, without string
// comparisons. Spellings hold only '<', '/', '>' and small letters, all of
// which have bit 0x20 set: setting it lowers capitals and maps no other
// printable character onto a spelling character; controls and non-ASCII
// characters match nothing.
template <class C>
constexpr bool makeKey(const C* text, size_t len, uint64_t& lo, uint64_t& hi) {
  if (len == 0 || len > size_t(MaxTagLength)) return false;
  lo = 0;
  hi = 0;
  unsigned bad = 0;
  for (size_t i = 0; i < len; ++i) {
    const unsigned c = static_cast<std::make_unsigned_t<C>>(text[i]);
    bad |= unsigned(c < 0x20) | unsigned(c >= 0x80);
    const uint64_t lower = uint64_t((c | 0x20) & 0xFF);
    if (i < 8)
      lo |= lower << (8 * i);
    else
      hi |= lower << (8 * (i - 8));
  }
  return bad == 0;
}

constexpr std::array<tag_lookup::TKey, kTagCount> makeKeys() {
  std::array<tag_lookup::TKey, kTagCount> keys{};
  for (size_t i = 0; i < kTagRows.size(); ++i) {
    size_t len = 0;
    while (kTagRows[i].Text[len] != 0) ++len;
    uint64_t lo = 0;
    uint64_t hi = 0;
    makeKey(kTagRows[i].Text, len, lo, hi);
    keys[i] = {lo, hi, kTagRows[i].Code};
  }
  return keys;
}

constexpr std::array<uint8_t, 512> makeIndex() {
  std::array<uint8_t, 512> index{};
  const auto keys = makeKeys();
  for (size_t i = 0; i < keys.size(); ++i) {
    const size_t slot = tag_lookup::SlotOf(keys[i].lo, keys[i].hi);
    if (index[slot] != 0) throw "the tag hash is not perfect";  // fails the build
    index[slot] = uint8_t(i + 1);
  }
  return index;
}

template <class C>
uint8_t findTag(const C* text, size_t len) {
  uint64_t lo = 0;
  uint64_t hi = 0;
  if (!makeKey(text, len, lo, hi)) return 0;
  return FindTagKey(lo, hi, int32_t(len));
}

}  // namespace

constinit const std::array<tag_lookup::TKey, kTagCount> tag_lookup::Keys = makeKeys();
constinit const std::array<uint8_t, 512> tag_lookup::Index = makeIndex();

uint8_t FindTag(std::string_view text) { return findTag(text.data(), text.size()); }

uint8_t FindTag(std::u16string_view text) { return findTag(text.data(), text.size()); }

std::string TagText(uint8_t code, bool full) {
  for (const TTagRec& row : TagTable) {
    if (row.Code == code && row.Full == full) return row.Text;
  }
  return "";
}

namespace {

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
size_t unescapeRaw(std::basic_string_view<C> text, C* const out, Map map = {}) {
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

template <class C>
void unescapeTo(std::basic_string_view<C> text, std::basic_string<C>& out) {
  const size_t start = out.size();
  out.resize(start + text.size());
  out.resize(start + unescapeRaw(text, out.data() + start));
}

}  // namespace

std::string Unescape(std::string_view text) {
  std::string out;
  unescapeTo(text, out);
  return out;
}

std::u16string Unescape(std::u16string_view text) {
  std::u16string out;
  unescapeTo(text, out);
  return out;
}

void UnescapeTo(std::u16string_view text, std::u16string& out) { unescapeTo(text, out); }

uint8_t TTagMachine::ReadTag() {
  uint64_t lo = 0;
  uint64_t hi = 0;
  int32_t length = 0;
  const bool taken = Stream->TakeTag(lo, hi, length);
  if (taken) {
    const uint8_t code = FindTagKey(lo, hi, length);
    if (code != 0) return code;
  }
  return readTagSlow(taken);
}

__attribute__((noinline)) uint8_t TTagMachine::readTagSlow(bool taken) {
  if (taken) throw EParser(kUnknownTag);
  Stream->Mark();
  char16_t ch = 0;
  for (;;) {
    Stream->ScanPlain(u'>', MaxTagLength + 1, ch);
    if (Stream->LexLen > MaxTagLength) throw EParser(kTagAbsent);
    if (!Stream->NextChar(ch)) break;
    if (ch == u'>') {
      uint8_t code = FindTag(Stream->LexemeView());
      if (code == 0) throw EParser(kUnknownTag);
      return code;
    }
    if (ch == u'\r') throw EParser(kInvalidTag);
    if (Stream->LexLen > MaxTagLength) throw EParser(kTagAbsent);
  }
  throw EParser(kInvalidTag);
}

// ---------------------------------------------------------------------------
// Machine run loops

void TLexemeMachine::Run() {
  Stream->Mark();
  char16_t prev = 0;
  while (Stream->SeekTag(prev)) {
    uint8_t tag = TagMachine->ReadTag();
    if (tag == CloseTag) return;
    HandleTag(tag);
    Stream->Mark();
    prev = u'<';
  }
  Stream->Mark();
  throw EParser(Format(kTagNotFinished, TagText(OpenTag, true).c_str()));
}

TLexemeMachine* TLexemeMachine::HandleTag(uint8_t tag) {
  if (tag < byTag_.size() && byTag_[tag] != 0) {
    TLexemeMachine* machine = Machines[byTag_[tag] - 1u];
    machine->Run();
    return machine;
  }
  for (auto it = Machines.rbegin(); it != Machines.rend(); ++it) {
    if ((*it)->OpenTag == tag) {
      (*it)->Run();
      return *it;
    }
  }
  throw EParser(kTagNotAvailable);
}

void TTextMachine::Run() {
  Stream->Mark();
  char16_t prev = 0;
  while (Stream->SeekTag(prev)) {
    HandleText(Stream->LexemeView());
    uint8_t tag = TagMachine->ReadTag();
    if (tag == CloseTag) return;
    HandleTag(tag);
    Stream->Mark();
    prev = u'<';
  }
  Stream->Mark();
  throw EParser(Format(kTagNotFinished, TagText(OpenTag, true).c_str()));
}

void TTextMachine::HandleText(std::u16string_view text) {
  if (!Unescape(text).empty()) throw EParser(kTextNotAvailable);
}

// ---------------------------------------------------------------------------
// Value machines

void TNumberMachine::HandleText(std::u16string_view text) { Value = streamInteger(Stream, text); }

void TBooleanMachine::HandleText(std::u16string_view text) {
  Value = !text.empty() && (text[0] == u't' || text[0] == u'T');
}

void TStringMachine::Run() {
  Value.clear();
  TTextMachine::Run();
}

void TStringMachine::HandleText(std::u16string_view text) {
  std::u16string piece = Unescape(text);
  if (Stream->IsWide())
    Value += WideToCodePage(0, piece);
  else
    Value += unitsToBytes(piece);
}

void TWideStringMachine::Run() {
  Value.clear();
  TTextMachine::Run();
}

TLexemeMachine* TWideStringMachine::HandleTag(uint8_t tag) {
  TLexemeMachine* child = TTextMachine::HandleTag(tag);
  if (const std::u16string* value = child->WideValue()) Value += *value;
  return child;
}

void TWideStringMachine::HandleText(std::u16string_view text) { appendPiece(text); }

void TWideStringMachine::appendPiece(std::u16string_view text) {
  // Most pieces between elements are blanks only.
  size_t begin = 0;
  while (begin < text.size() && text[begin] <= 32) ++begin;
  if (begin == text.size()) return;
  // Normalised in a scratch buffer of the machine, then appended at once.
  if (scratch_.size() < text.size()) scratch_.resize(text.size() + TCharStream::kBufferStep);
  char16_t* const out = scratch_.data();
  if (Stream->IsWide()) {
    Value.append(out, unescapeRaw(text.substr(begin), out));
    return;
  }
  if (!code_page_known_) {
    // Language 0, and languages without an ANSI code page, read in the
    // user's default code page.
    uint16_t page = Language == 0 ? 0 : LocaleToCodePage(uint32_t(Language));
    code_page_ = page == 0 ? SystemCodePage() : page;
    if (!isDoubleBytePage(code_page_)) {
      const char16_t* table = CodePageTable(code_page_);
      for (int b = 0; b < 256; ++b) code_table_[size_t(b)] = safeUnit(table[b]);
    }
    code_page_known_ = true;
  }
  if (!isDoubleBytePage(code_page_)) {
    Value.append(out, unescapeRaw(text.substr(begin), out,
                                  [this](char16_t c) { return code_table_[c & 0xFF]; }));
    return;
  }
  const size_t n = unescapeRaw(text.substr(begin), out);
  if (n == 0) return;
  std::u16string wide = CodePageToWide(code_page_, unitsToBytes({out, n}));
  for (char16_t& c : wide) c = safeUnit(c);
  Value += wide;
}

void TIdWideStringMachine::Run() {
  Value.assign(1, char16_t(Id));
  TTextMachine::Run();
  Value.push_back(char16_t(Id));
}

void TRomMachine::HandleText(std::u16string_view text) {
  char16_t index = 255;
  for (size_t i = 0; i < RomanTable.size(); ++i) {
    std::string_view spelling = RomanTable[i];
    if (spelling.size() == text.size() && std::equal(spelling.begin(), spelling.end(), text.begin(),
                                                     [](char a, char16_t b) { return a == b; })) {
      index = char16_t(i);
      break;
    }
  }
  Value.push_back(index);
}

namespace {

// The number of a dot or bracket item: the body form keeps one byte of it.
char16_t itemNumber(const TCharStream* stream, std::u16string_view text) {
  const int32_t value = streamInteger(stream, text);
  if (value < 0 || value > 255)
    throw EParser(Format(kNumberOutOfRange, unitsToUtf8(stream, text).c_str()));
  return char16_t(value);
}

}  // namespace

void TDotMachine::HandleText(std::u16string_view text) {
  Value.push_back(itemNumber(Stream, text));
}

void TBracketMachine::HandleText(std::u16string_view text) {
  Value.push_back(itemNumber(Stream, text));
}

void TLetterMachine::HandleText(std::u16string_view text) {
  if (text.size() > 1) throw EParser(kOnlyOneChar);
  TWideStringMachine::HandleText(text);
}

void TPhoneticMachine::HandleText(std::u16string_view text) {
  // Bytes are read in the user's default code page (Language stays 0).
  const size_t at = Value.size();
  appendPiece(text);
  if (Value.size() == at) return;
  std::u16string codes = PhoneticFromText(std::u16string_view(Value).substr(at));
  // The body form keeps a transcription as one line of 8-bit codes, which
  // the renderer reads up to the closing marker: a line break (made with \n)
  // or a code above U+00FF is refused here, where the source is known.
  for (char16_t c : codes) {
    if (c == u'\r') throw EParser(kLineBreakNotAvailable);
    if (c < 0x20 || c > 0xFF) throw EParser(Format(kCharNotAvailable, unsigned(c)));
  }
  Value.resize(at);
  Value += codes;
}

// ---------------------------------------------------------------------------
// Container machines

TSampleMachine::TSampleMachine(uint8_t openTag, uint8_t closeTag, uint8_t id, TCharStream* stream,
                               TTagMachine* tagMachine, TMachineSet& set)
    : TIdWideStringMachine(openTag, closeTag, id, stream, tagMachine) {
  // No transcription: the service stores no phonetic element inside a
  // sample, so the tag is refused here, where the source is known.
  for (int row : {mrTitleLang, mrLetter, mrGender, mrGram, mrSpecGram, mrSubject, mrRef})
    AddMachine(set.Row(row));
}

TBodyMachine::TBodyMachine(uint8_t openTag, uint8_t closeTag, uint8_t id, TCharStream* stream,
                           TTagMachine* tagMachine, TMachineSet& set)
    : TWideStringMachine(openTag, closeTag, id, stream, tagMachine) {
  for (int row = mrTitleLang; row <= mrRef; ++row) AddMachine(set.Row(row));
  AddMachine(set.Row(mrSample));
  AddMachine(set.Row(mrPhonetic));
}

void TBodyWithoutMachine::Run() {
  Value.clear();
  Stream->Mark();
  char16_t prev = 0;
  while (Stream->SeekTag(prev)) {
    HandleText(Stream->LexemeView());
    HandleTag(TagMachine->ReadTag());
    Stream->Mark();
    prev = u'<';
  }
  HandleText(Stream->LexemeView());
}

TInfoMachine::TInfoMachine(uint8_t openTag, uint8_t closeTag, uint8_t id, TCharStream* stream,
                           TTagMachine* tagMachine, TMachineSet& set)
    : TLexemeMachine(openTag, closeTag, id, stream, tagMachine), set_(set) {
  for (int row = mrFileName; row <= mrCompressed; ++row) AddMachine(set.Row(row));
}

void TInfoMachine::Run() {
  TLexemeMachine::Run();
  int32_t title = set_.RowAs<TNumberMachine>(mrTitleLangId)->Value;
  int32_t body = set_.RowAs<TNumberMachine>(mrBodyLangId)->Value;
  SetLanguages(set_, title == 0 ? 1033 : title, body == 0 ? 1033 : body);
}

TEntryMachine::TEntryMachine(uint8_t openTag, uint8_t closeTag, uint8_t id, TCharStream* stream,
                             TTagMachine* tagMachine, TMachineSet& set)
    : TLexemeMachine(openTag, closeTag, id, stream, tagMachine), set_(set) {
  AddMachine(set.Row(mrTitle));
  AddMachine(set.Row(mrBody));
}

void TEntryMachine::Run() {
  set_.RowAs<TWideStringMachine>(mrTitle)->Value.clear();
  set_.RowAs<TWideStringMachine>(mrBody)->Value.clear();
  TLexemeMachine::Run();
}

TDataMachine::TDataMachine(uint8_t openTag, uint8_t closeTag, uint8_t id, TCharStream* stream,
                           TTagMachine* tagMachine, TMachineSet& set)
    : TLexemeMachine(openTag, closeTag, id, stream, tagMachine), set_(set) {
  AddMachine(set.Row(mrEntry));
}

TLexemeMachine* TDataMachine::HandleTag(uint8_t tag) {
  TLexemeMachine* child = TLexemeMachine::HandleTag(tag);
  if (tag == 25 && OnEntry) {
    OnEntry(set_.RowAs<TWideStringMachine>(mrTitle)->Value,
            set_.RowAs<TWideStringMachine>(mrBody)->Value);
  }
  return child;
}

TDictionaryMachine::TDictionaryMachine(uint8_t openTag, uint8_t closeTag, uint8_t id,
                                       TCharStream* stream, TTagMachine* tagMachine,
                                       TMachineSet& set)
    : TLexemeMachine(openTag, closeTag, id, stream, tagMachine) {
  AddMachine(set.Row(mrInfo));
  AddMachine(set.Row(mrData));
}

TFileMachine::TFileMachine(uint8_t openTag, uint8_t closeTag, uint8_t id, TCharStream* stream,
                           TTagMachine* tagMachine, TMachineSet& set)
    : TLexemeMachine(openTag, closeTag, id, stream, tagMachine) {
  AddMachine(set.Row(mrDictionary));
}

void TFileMachine::Run() {
  Stream->Mark();
  char16_t prev = 0;
  while (Stream->SeekTag(prev)) {
    HandleTag(TagMachine->ReadTag());
    Stream->Mark();
    prev = u'<';
  }
}

// ---------------------------------------------------------------------------
// Machine table

namespace {

template <class T>
std::unique_ptr<TLexemeMachine> createPlain(uint8_t openTag, uint8_t closeTag, uint8_t id,
                                            TCharStream* stream, TTagMachine* tagMachine,
                                            TMachineSet&) {
  return std::make_unique<T>(openTag, closeTag, id, stream, tagMachine);
}

template <class T>
std::unique_ptr<TLexemeMachine> createContainer(uint8_t openTag, uint8_t closeTag, uint8_t id,
                                                TCharStream* stream, TTagMachine* tagMachine,
                                                TMachineSet& set) {
  return std::make_unique<T>(openTag, closeTag, id, stream, tagMachine, set);
}

// Header machines named as the rows of the table.
class TFileNameMachine : public TStringMachine {
  using TStringMachine::TStringMachine;
};
class TNameMachine : public TStringMachine {
  using TStringMachine::TStringMachine;
};
class TShortNameMachine : public TStringMachine {
  using TStringMachine::TStringMachine;
};
class TDescriptionMachine : public TStringMachine {
  using TStringMachine::TStringMachine;
};
class tTitleLangIDMachine : public TNumberMachine {
  using TNumberMachine::TNumberMachine;
};
class TBodyLangIDMachine : public TNumberMachine {
  using TNumberMachine::TNumberMachine;
};
class tDicProtectedMachine : public TBooleanMachine {
  using TBooleanMachine::TBooleanMachine;
};
class TDicCompressedMachine : public TBooleanMachine {
  using TBooleanMachine::TBooleanMachine;
};

}  // namespace

const std::array<TMachineRow, kMachineCount> MachineTable = {{
    {createPlain<TFileNameMachine>, "TFileNameMachine", 10, 9, 10},
    {createPlain<TNameMachine>, "TNameMachine", 10, 11, 12},
    {createPlain<TShortNameMachine>, "TShortNameMachine", 10, 13, 14},
    {createPlain<TDescriptionMachine>, "TDescriptionMachine", 10, 15, 16},
    {createPlain<tTitleLangIDMachine>, "tTitleLangIDMachine", 10, 17, 18},
    {createPlain<TBodyLangIDMachine>, "TBodyLangIDMachine", 10, 19, 20},
    {createPlain<tDicProtectedMachine>, "tDicProtectedMachine", 10, 21, 22},
    {createPlain<TDicCompressedMachine>, "TDicCompressedMachine", 10, 23, 24},
    {createContainer<TInfoMachine>, "TInfoMachine", 10, 3, 4},
    {createPlain<TTitleMachine>, "TTitleMachine", 0, 27, 28},
    {createPlain<TTitleLangMachine>, "TTitleLangMachine", 14, 31, 32},
    {createPlain<TRomMachine>, "TRomMachine", 1, 33, 34},
    {createPlain<TDotMachine>, "TDotMachine", 2, 35, 36},
    {createPlain<TBracketMachine>, "TBracketMachine", 3, 37, 38},
    {createPlain<TLetterMachine>, "TLetterMachine", 4, 39, 40},
    {createPlain<TGenderMachine>, "TGenderMachine", 5, 41, 42},
    {createPlain<TGramMachine>, "TGramMachine", 6, 43, 44},
    {createPlain<TGramSpecMachine>, "TGramSpecMachine", 7, 45, 46},
    {createPlain<TSubjectMachine>, "TSubjectMachine", 8, 47, 48},
    {createPlain<TRefMachine>, "TRefMachine", 9, 49, 50},
    {createPlain<TPhoneticMachine>, "TPhoneticMachine", 12, 53, 54},
    {createContainer<TSampleMachine>, "TSampleMachine", 11, 51, 52},
    {createContainer<TBodyMachine>, "TBodyMachine", 10, 29, 30},
    {createContainer<TEntryMachine>, "TEntryMachine", 10, 25, 26},
    {createContainer<TDataMachine>, "TDataMachine", 10, 7, 8},
    {createContainer<TDictionaryMachine>, "TDictionaryMachine", 10, 1, 2},
    {createContainer<TFileMachine>, "TFileMachine", 10, 0, 0},
}};

const std::array<const char*, 31> RomanTable = {
    "0",    "I",     "II",   "III", "IV",   "V",     "VI",     "VII",   "VIII", "IX", "X",
    "XI",   "XII",   "XIII", "XIV", "XV",   "XVI",   "XVII",   "XVIII", "IXX",  "XX", "XXI",
    "XXII", "XXIII", "XXIV", "XXV", "XXVI", "XXVII", "XXVIII", "IXXX",  "XXX"};

TLexemeMachine* TMachineSet::Create(int row, TCharStream* stream, TTagMachine* tagMachine,
                                    TMachineClass cls) {
  const TMachineRow& r = MachineTable[size_t(row)];
  rows_[size_t(row)] =
      (cls ? cls : r.Class)(r.OpenTag, r.CloseTag, r.Id, stream, tagMachine, *this);
  return rows_[size_t(row)].get();
}

void SetLanguages(TMachineSet& set, int32_t titleLangId, int32_t bodyLangId) {
  for (int row : {mrTitle, mrTitleLang, mrRef}) {
    if (auto* m = set.RowAs<TWideStringMachine>(row)) m->SetLanguage(titleLangId);
  }
  for (int row : {mrLetter, mrGender, mrGram, mrSpecGram, mrSubject, mrSample, mrBody}) {
    if (auto* m = set.RowAs<TWideStringMachine>(row)) m->SetLanguage(bodyLangId);
  }
}

// ---------------------------------------------------------------------------
// Parsers

TParser::TParser(std::unique_ptr<TCharStream> stream)
    : TLexemeMachine(0, 0, 10, nullptr, nullptr), OwnedStream(std::move(stream)) {
  OwnedTagMachine = std::make_unique<TTagMachine>(OwnedStream.get());
  Stream = OwnedStream.get();
  TagMachine = OwnedTagMachine.get();
  Stream->OnProgress = TParseProgressEvent::Of<&TParser::streamProgress>(this);
}

TParser::~TParser() = default;

void TParser::streamProgress(void*, int32_t position, int32_t size, bool& abort) {
  if (OnProgress) OnProgress(this, position, size, abort);
}

void TParser::Parse() {
  try {
    Machines.at(0)->Run();
  } catch (const EParser& e) {
    EParser wrapped(
        Format(kPositioned, e.Message().c_str(), Stream->StartRow + 1, Stream->StartCol + 1));
    wrapped.StartCol = Stream->StartCol;
    wrapped.StartRow = Stream->StartRow;
    Stream->LexemeEnd(wrapped.EndCol, wrapped.EndRow);
    wrapped.StartPos = Stream->StartPos;
    wrapped.EndPos = Stream->Position;
    throw wrapped;
  }
}

TFileParser::TFileParser(const std::string& fileName)
    : TParser(std::make_unique<TFileCharStream>(fileName)) {
  for (int row = 0; row < kMachineCount; ++row) Set.Create(row, Stream, TagMachine);
  AddMachine(Set.Row(mrFile));
}

TEntryEvent& TFileParser::OnEntry() { return Set.RowAs<TDataMachine>(mrData)->OnEntry; }
const std::string& TFileParser::FileName() const {
  return Set.RowAs<TStringMachine>(mrFileName)->Value;
}
const std::string& TFileParser::Name() const { return Set.RowAs<TStringMachine>(mrName)->Value; }
const std::string& TFileParser::ShortName() const {
  return Set.RowAs<TStringMachine>(mrShortName)->Value;
}
const std::string& TFileParser::Description() const {
  return Set.RowAs<TStringMachine>(mrDescription)->Value;
}
int32_t TFileParser::TitleLangId() const { return Set.RowAs<TNumberMachine>(mrTitleLangId)->Value; }
int32_t TFileParser::BodyLangId() const { return Set.RowAs<TNumberMachine>(mrBodyLangId)->Value; }
bool TFileParser::Protected() const { return Set.RowAs<TBooleanMachine>(mrProtected)->Value; }
bool TFileParser::Compressed() const { return Set.RowAs<TBooleanMachine>(mrCompressed)->Value; }

TBodyParser::TBodyParser(int32_t titleLangId, std::u16string text, int32_t bodyLangId)
    : TParser(std::make_unique<TStringCharStream>(std::move(text))) {
  build(titleLangId, bodyLangId);
}

TBodyParser::TBodyParser(int32_t titleLangId, std::string text, int32_t bodyLangId)
    : TParser(std::make_unique<TStringCharStream>(std::move(text))) {
  build(titleLangId, bodyLangId);
}

void TBodyParser::build(int32_t titleLangId, int32_t bodyLangId) {
  for (int row = mrTitle; row <= mrSample; ++row) Set.Create(row, Stream, TagMachine);
  Set.Create(mrBody, Stream, TagMachine, createContainer<TBodyWithoutMachine>);
  SetLanguages(Set, titleLangId, bodyLangId);
  AddMachine(Set.Row(mrBody));
}

const std::u16string& TBodyParser::Value() const {
  return Set.RowAs<TWideStringMachine>(mrBody)->Value;
}

// ---------------------------------------------------------------------------
// Source view

std::string ShowSource(const std::u16string& body, const TRenderFont& font, bool fullTags) {
  static constexpr uint8_t kTags[15][2] = {{27, 28}, {33, 34}, {35, 36}, {37, 38}, {39, 40},
                                           {41, 42}, {43, 44}, {45, 46}, {47, 48}, {49, 50},
                                           {0, 0},   {51, 52}, {53, 54}, {0, 0},   {31, 32}};
  TFormatTable formats;
  for (size_t i = 0; i < formats.size(); ++i) {
    bool hasTags = kTags[i][0] != 0;
    // The title and the structure tags exist in the full spelling only.
    bool full = fullTags || kTags[i][0] < 31;
    formats[i] = (hasTags ? BytesToRtf(TagText(kTags[i][0], full)) : std::string()) +
                 SourceTemplates[i] +
                 (hasTags ? BytesToRtf(TagText(kTags[i][1], full)) : std::string());
  }
  return RenderRtf(u"", font, body, font, formats, SourceStyles, TRenderView::Source);
}
