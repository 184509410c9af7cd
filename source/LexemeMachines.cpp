// The lexeme machines and the machine table (see LexemeMachines.h).
#include "source/LexemeMachines.h"

#include <algorithm>

#include "dictionary/LocaleUtils.h"
#include "source/ParserStrings.h"
#include "source/Phonetic.h"

using namespace parser_strings;

namespace {

// Text of stream units for a message: bytes are read in the system code page.
std::string unitsToUtf8(const TCharStream* stream, std::u16string_view units) {
  // A wide stream already holds UTF-16 units; a byte stream holds one byte per unit, which is read
  // through the table of code page 0 before conversion.
  if (stream->IsWide()) return WideToUtf8(units);
  const char16_t* table = CodePageTable(0);
  std::u16string wide;
  wide.reserve(units.size());
  // Units of 256 and above have no byte meaning and pass through unchanged.
  for (char16_t u : units) wide.push_back(u < 256 ? table[u] : u);
  return WideToUtf8(wide);
}

// Units of a byte stream back to their bytes.
std::string unitsToBytes(std::u16string_view units) {
  std::string bytes(units.size(), '\0');
  // Only the low byte of each unit is kept; a byte stream never stores more than that in a unit.
  for (size_t i = 0; i < units.size(); ++i) bytes[i] = char(units[i] & 0xFF);
  return bytes;
}

// A code page may map a byte to a control character (some double-byte pages
// swap 0x7F with 0x1A); in a body it would read as an element code, so it
// becomes '?'. CR stays: it is the line break that \\n makes.
char16_t safeUnit(char16_t c) { return (c < 0x20 && c != u'\r') ? u'?' : c; }

// Pages that pair bytes cannot be mapped one byte at a time through a 256-entry table, so
// appendPieceSlow converts their text as a whole run instead.
bool isDoubleBytePage(uint16_t codePage) {
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

// The platform's integer conversion: blanks, an optional sign, then decimal
// digits or hexadecimal ones after '$', 'x', 'X' or '0x'; nothing may follow.
bool tryStrToInt(std::u16string_view s, int32_t& value) {
  // Only spaces are skipped at the start; a trailing blank makes the text invalid, so "12 " fails
  // while " 12" reads as 12.
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && s[i] == u' ') ++i;
  bool negative = false;
  if (i < n && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  bool hex = false;
  if (i < n && (s[i] == u'$' || s[i] == u'x' || s[i] == u'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  // A sign or prefix with no digits after it, or empty text, fails; an empty or all-blank number
  // element is therefore an error.
  if (i >= n) return false;
  // The decimal limits allow -2147483648 but not +2147483648; hex accepts all 32 bits, so
  // "$FFFFFFFF" reads as -1 through the bit cast below.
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
    // Checking after every digit keeps acc below 2^32 before each multiply, so the 64-bit
    // accumulator cannot overflow.
    if (acc > limit) return false;
  }
  uint32_t bits = uint32_t(acc);
  // Two's-complement negation on the unsigned bits: "-5" gives acc 5, bits 0xFFFFFFFB, value -5.
  if (negative) bits = 0u - bits;
  value = int32_t(bits);
  return true;
}

// Converts element text to an integer, raising EParser with the offending text when tryStrToInt
// refuses it.
int32_t streamInteger(const TCharStream* stream, std::u16string_view text) {
  int32_t value = 0;
  if (!tryStrToInt(text, value)) {
    throw EParser(Format(kNotValidInteger, unitsToUtf8(stream, text).c_str()));
  }
  return value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Machine run loops

template <class OnText>
void TLexemeMachine::runToClose(OnText onText) {
  // The mark starts the text that LexemeView returns; SeekTag gets 0 for the first search and '<'
  // once a tag has been read.
  stream()->Mark();
  char16_t prev = 0;
  while (stream()->SeekTag(prev)) {
    // The text before a tag is handed over before the tag itself is read, so text and child values
    // are appended in source order.
    onText(stream()->LexemeView());
    uint8_t tag = tagMachine()->ReadTag();
    // The closing tag ends the element here and is never passed to HandleTag.
    if (tag == CloseTag()) return;
    HandleTag(tag);
    stream()->Mark();
    prev = u'<';
  }
  // The text ended before the closing tag; the message names the element's open tag.
  stream()->Mark();
  throw EParser(Format(kTagNotFinished, TagText(OpenTag(), true).c_str()));
}

void TLexemeMachine::Run() {
  runToClose([](std::u16string_view) {});
}

// The by_tag_ index answers open tags below 64 directly: if by_tag_[33] is 2, machines_[1] reads
// tag 33. Other tags are scanned from the last child added, so the latest addition wins there too.
TLexemeMachine* TLexemeMachine::childFor(uint8_t tag) const {
  if (tag < by_tag_.size() && by_tag_[tag] != 0) return machines_[by_tag_[tag] - 1u];
  for (auto it = machines_.rbegin(); it != machines_.rend(); ++it) {
    if ((*it)->OpenTag() == tag) return *it;
  }
  throw EParser(kTagNotAvailable);
}

TLexemeMachine* TLexemeMachine::HandleTag(uint8_t tag) {
  TLexemeMachine* machine = childFor(tag);
  machine->Run();
  return machine;
}

// Same loop as the base Run, but each text piece goes to the virtual HandleText.
void TTextMachine::Run() {
  runToClose([this](std::u16string_view text) { HandleText(text); });
}

// Text that still has content after Unescape is refused, so only blanks may stand between child
// elements here.
void TTextMachine::HandleText(std::u16string_view text) {
  if (!Unescape(text).empty()) throw EParser(kTextNotAvailable);
}

// ---------------------------------------------------------------------------
// Value machines

void TNumberMachine::HandleText(std::u16string_view text) {
  // Each piece replaces the value; since a number has no children, an element gives at most one
  // piece.
  value_ = streamInteger(stream(), text);
}

void TBooleanMachine::HandleText(std::u16string_view text) {
  // The first unit alone decides: "t", "True" or "tx" give true; anything else, including empty
  // text or a leading blank, gives false.
  value_ = !text.empty() && (text[0] == u't' || text[0] == u'T');
}

// Cleared per occurrence, so a repeated header element keeps only its last text.
void TStringMachine::Run() {
  value_.clear();
  TTextMachine::Run();
}

// Wide text is converted into code page 0; byte text keeps its original bytes, so the value always
// stays single-byte.
void TStringMachine::HandleText(std::u16string_view text) {
  std::u16string piece = Unescape(text);
  if (stream()->IsWide())
    value_ += WideToCodePage(0, piece);
  else
    value_ += unitsToBytes(piece);
}

// When nested, out_ points at the outer element's value, which must not be cleared.
void TWideStringMachine::Run() {
  if (out_ == &value_) value_.clear();
  TTextMachine::Run();
}

// Children that are not text elements run normally and add nothing to this value.
TLexemeMachine* TWideStringMachine::HandleTag(uint8_t tag) {
  TLexemeMachine* child = childFor(tag);
  TWideStringMachine* wide = child->AsWideString();
  if (wide == nullptr) {
    child->Run();
    return child;
  }
  // The child writes its value straight onto the end of this one; an
  // element that fails leaves nothing of itself here.
  const size_t at = out_->size();
  wide->out_ = out_;
  try {
    wide->Run();
  } catch (...) {
    // out_ is restored before rethrowing, so a later top-level run of the child writes to its own
    // value again.
    wide->out_ = &wide->value_;
    out_->resize(at);
    throw;
  }
  wide->out_ = &wide->value_;
  return child;
}

void TWideStringMachine::HandleText(std::u16string_view text) { appendPiece(text); }

__attribute__((noinline)) void TWideStringMachine::findCodePage() {
  // Language 0, and languages without an ANSI code page, read in the
  // user's default code page.
  uint16_t page = language_ == 0 ? 0 : LocaleToCodePage(uint32_t(language_));
  // The lookup runs lazily on the first byte piece after SetLanguage, so languages must be set
  // before the body text is read.
  code_page_ = page == 0 ? SystemCodePage() : page;
  // The table is built only for single-byte pages; safeUnit turns mapped control characters into
  // '?'.
  if (!isDoubleBytePage(code_page_)) {
    const char16_t* table = CodePageTable(code_page_);
    for (int b = 0; b < 256; ++b) code_table_[size_t(b)] = safeUnit(table[b]);
  }
  code_page_known_ = true;
}

void TWideStringMachine::appendPieceSlow(std::u16string_view text) {
  // Wide streams never need a code page, so the lookup is skipped for them.
  if (!stream()->IsWide() && !code_page_known_) findCodePage();
  // Normalised (and mapped through a single-byte page) into the work buffer,
  // then appended: the piece never grows.
  if (scratch_.size() < text.size()) scratch_.resize(text.size() + TCharStream::kBufferStep);
  char16_t* const out = scratch_.data();
  if (stream()->IsWide()) {
    out_->append(out, source_text::UnescapeRaw(text, out));
    return;
  }
  if (!isDoubleBytePage(code_page_)) {
    // Each unescaped unit is mapped through the code table by its low byte.
    out_->append(out, source_text::UnescapeRaw(
                          text, out, [this](char16_t c) { return code_table_[c & 0xFF]; }));
    return;
  }
  // Unescaping first and converting the whole run keeps the two bytes of each pair together within
  // the piece.
  const size_t n = source_text::UnescapeRaw(text, out);
  if (n == 0) return;
  std::u16string wide = CodePageToWide(code_page_, unitsToBytes({out, n}));
  for (char16_t& c : wide) c = safeUnit(c);
  *out_ += wide;
}

// The value is bracketed by the element id on both sides; a rom element (id 1) around "ii" gives
// \x01, its code, \x01.
void TIdWideStringMachine::Run() {
  // Clearing happens only at top level; nested, the id and text are appended to the outer value.
  if (ownsValue()) value().clear();
  value().push_back(char16_t(Id()));
  // Not TWideStringMachine::Run: that would clear the id just put first.
  TTextMachine::Run();  // NOLINT(bugprone-parent-virtual-call)
  value().push_back(char16_t(Id()));
}

// The text must match a RomanTable spelling exactly, unit for byte; the index of the match is
// stored, not the text. An unknown spelling stores 255.
void TRomMachine::HandleText(std::u16string_view text) {
  char16_t index = 255;
  for (size_t i = 0; i < RomanTable.size(); ++i) {
    std::string_view spelling = RomanTable[i];
    if (spelling.size() == text.size() &&
        std::equal(spelling.begin(), spelling.end(), text.begin(),
                   [](char a, char16_t b) { return static_cast<unsigned char>(a) == b; })) {
      index = char16_t(i);
      break;
    }
  }
  value().push_back(index);
}

namespace {

// The number of a dot or bracket item: the body form keeps one byte of it.
char16_t itemNumber(const TCharStream* stream, std::u16string_view text) {
  // Most numbers are one or two plain digits, which read as they stand.
  if (text.size() == 1 && text[0] >= u'0' && text[0] <= u'9') return char16_t(text[0] - u'0');
  // Two plain digits read directly: "07" gives 7. Anything else goes through the integer
  // conversion, so "$FF" gives 255 and "256" is refused.
  if (text.size() == 2 && text[0] >= u'0' && text[0] <= u'9' && text[1] >= u'0' && text[1] <= u'9')
    return char16_t((text[0] - u'0') * 10 + (text[1] - u'0'));
  const int32_t value = streamInteger(stream, text);
  if (value < 0 || value > 255)
    throw EParser(Format(kNumberOutOfRange, unitsToUtf8(stream, text).c_str()));
  return char16_t(value);
}

}  // namespace

void TDotMachine::HandleText(std::u16string_view text) {
  value().push_back(itemNumber(stream(), text));
}

void TBracketMachine::HandleText(std::u16string_view text) {
  value().push_back(itemNumber(stream(), text));
}

// The check runs before appendPiece drops leading blanks, so " a" counts as two units and is
// refused.
void TLetterMachine::HandleText(std::u16string_view text) {
  if (text.size() > 1) throw EParser(kOnlyOneChar);
  TWideStringMachine::HandleText(text);
}

void TPhoneticMachine::HandleText(std::u16string_view text) {
  // Bytes are read in the user's default code page (Language stays 0).
  const size_t at = value().size();
  appendPiece(text);
  // A piece of blanks only appends nothing and needs no mapping.
  if (value().size() == at) return;
  // The piece is mapped in place; when a code is refused, the element that
  // holds this one drops the whole element from its value.
  char16_t* const codes = value().data() + at;
  const size_t count = value().size() - at;
  // Only the units just appended are mapped; earlier parts of the value, possibly the outer
  // element's, stay as they are.
  PhoneticFromTextInPlace(codes, count);
  // The body form keeps a transcription as one line of 8-bit codes, which
  // the renderer reads up to the closing marker: a line break (made with \n)
  // or a code above U+00FF is refused here, where the source is known.
  for (size_t i = 0; i < count; ++i) {
    const char16_t c = codes[i];
    if (c == u'\r') throw EParser(kLineBreakNotAvailable);
    if (c < 0x20 || c > 0xFF) throw EParser(Format(kCharNotAvailable, unsigned(c)));
  }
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

// Rows mrTitleLang to mrRef cover titlelang, rom, dot, bracket, letter, the labels and ref. Each
// row must already be created, since AddMachine reads the child's open tag.
TBodyMachine::TBodyMachine(uint8_t openTag, uint8_t closeTag, uint8_t id, TCharStream* stream,
                           TTagMachine* tagMachine, TMachineSet& set)
    : TWideStringMachine(openTag, closeTag, id, stream, tagMachine) {
  for (int row = mrTitleLang; row <= mrRef; ++row) AddMachine(set.Row(row));
  AddMachine(set.Row(mrSample));
  AddMachine(set.Row(mrPhonetic));
}

// With no tags around it, every tag found goes to HandleTag (an unknown one raises EParser), and
// the text after the last tag is handled when the stream ends.
void TBodyWithoutMachine::Run() {
  value().clear();
  stream()->Mark();
  char16_t prev = 0;
  while (stream()->SeekTag(prev)) {
    HandleText(stream()->LexemeView());
    HandleTag(tagMachine()->ReadTag());
    stream()->Mark();
    prev = u'<';
  }
  HandleText(stream()->LexemeView());
}

TInfoMachine::TInfoMachine(uint8_t openTag, uint8_t closeTag, uint8_t id, TCharStream* stream,
                           TTagMachine* tagMachine, TMachineSet& set)
    : TLexemeMachine(openTag, closeTag, id, stream, tagMachine), set_(set) {
  for (int row = mrFileName; row <= mrCompressed; ++row) AddMachine(set.Row(row));
}

// The ids are read after the header ran; a zero id, including a missing element, becomes 1033. The
// languages then apply to the text machines before any entry is read.
void TInfoMachine::Run() {
  TLexemeMachine::Run();
  int32_t title = set_.RowAs<TNumberMachine>(mrTitleLangId)->Value();
  int32_t body = set_.RowAs<TNumberMachine>(mrBodyLangId)->Value();
  SetLanguages(set_, title == 0 ? 1033 : title, body == 0 ? 1033 : body);
}

TEntryMachine::TEntryMachine(uint8_t openTag, uint8_t closeTag, uint8_t id, TCharStream* stream,
                             TTagMachine* tagMachine, TMachineSet& set)
    : TLexemeMachine(openTag, closeTag, id, stream, tagMachine), set_(set) {
  AddMachine(set.Row(mrTitle));
  AddMachine(set.Row(mrBody));
}

// Without this, an entry with no body element would report the previous entry's body through
// OnEntry.
void TEntryMachine::Run() {
  set_.RowAs<TWideStringMachine>(mrTitle)->ClearValue();
  set_.RowAs<TWideStringMachine>(mrBody)->ClearValue();
  TLexemeMachine::Run();
}

TDataMachine::TDataMachine(uint8_t openTag, uint8_t closeTag, uint8_t id, TCharStream* stream,
                           TTagMachine* tagMachine, TMachineSet& set)
    : TLexemeMachine(openTag, closeTag, id, stream, tagMachine), set_(set) {
  AddMachine(set.Row(mrEntry));
}

// Tag 25 is the entry's open tag in MachineTable; the event fires after the entry has run to its
// closing tag, with the values left in the title and body rows.
TLexemeMachine* TDataMachine::HandleTag(uint8_t tag) {
  TLexemeMachine* child = TLexemeMachine::HandleTag(tag);
  if (tag == 25 && on_entry_) {
    on_entry_(set_.RowAs<TWideStringMachine>(mrTitle)->Value(),
              set_.RowAs<TWideStringMachine>(mrBody)->Value());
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

// The file element has no tags of its own (0, 0): the loop runs until the stream ends, and text
// between top-level elements is ignored.
void TFileMachine::Run() {
  stream()->Mark();
  char16_t prev = 0;
  while (stream()->SeekTag(prev)) {
    HandleTag(tagMachine()->ReadTag());
    stream()->Mark();
    prev = u'<';
  }
}

// ---------------------------------------------------------------------------
// Machine table

namespace {

// Leaf machines take no set; the set parameter only gives both factories one signature.
template <class T>
std::unique_ptr<TLexemeMachine> createPlain(uint8_t openTag, uint8_t closeTag, uint8_t id,
                                            TCharStream* stream, TTagMachine* tagMachine,
                                            TMachineSet&) {
  return std::make_unique<T>(openTag, closeTag, id, stream, tagMachine);
}

// Containers get the set to look up the child rows they add.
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
// Distinct classes only give each header row its own class name; behaviour is that of the base.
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

// Columns are factory, class name, Id, open tag and close tag, in TMachineRowIndex order. The Ids
// of body elements match the format-table indices of EntryFormat.h (0 title, 14 titlelang, 12
// phonetic); header and container rows use 10. Children come before containers so creating rows in
// order finds each child already made.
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

// Passed as cls to TMachineSet::Create for the body row, so the body reads to the end of the text
// instead of to a closing tag.
std::unique_ptr<TLexemeMachine> CreateBodyWithoutMachine(uint8_t openTag, uint8_t closeTag,
                                                         uint8_t id, TCharStream* stream,
                                                         TTagMachine* tagMachine,
                                                         TMachineSet& set) {
  return createContainer<TBodyWithoutMachine>(openTag, closeTag, id, stream, tagMachine, set);
}

TLexemeMachine* TMachineSet::Create(int row, TCharStream* stream, TTagMachine* tagMachine,
                                    TMachineClass cls) {
  const TMachineRow& r = MachineTable[size_t(row)];
  // Assigning to the row destroys any instance made earlier for it; cls replaces the row's own
  // factory only for this instance.
  rows_[size_t(row)] =
      (cls ? cls : r.Class)(r.OpenTag, r.CloseTag, r.Id, stream, tagMachine, *this);
  return rows_[size_t(row)].get();
}

void SetLanguages(TMachineSet& set, int32_t titleLangId, int32_t bodyLangId) {
  // RowAs casts without checking, which holds here because every listed row is a
  // TWideStringMachine or derives from it; absent rows are null and skipped.
  for (int row : {mrTitle, mrTitleLang, mrRef}) {
    if (auto* m = set.RowAs<TWideStringMachine>(row)) m->SetLanguage(titleLangId);
  }
  for (int row : {mrLetter, mrGender, mrGram, mrSpecGram, mrSubject, mrSample, mrBody}) {
    if (auto* m = set.RowAs<TWideStringMachine>(row)) m->SetLanguage(bodyLangId);
  }
}
