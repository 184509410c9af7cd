// Tag table, tag lookup, text normalisation and the tag reader (see
// SourceTags.h).
#include "source/SourceTags.h"

#include "source/ParserStrings.h"

using namespace parser_strings;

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
// also fix its length); a perfect hash into 256 slots holds the 78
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

constexpr std::array<tag_lookup::TSlot, 256> makeSlots() {
  std::array<tag_lookup::TSlot, 256> slots{};
  for (const TTagRec& row : kTagRows) {
    size_t len = 0;
    while (row.Text[len] != 0) ++len;
    uint64_t lo = 0;
    uint64_t hi = 0;
    makeKey(row.Text, len, lo, hi);
    tag_lookup::TSlot& slot = slots[tag_lookup::SlotOf(lo, hi)];
    if (slot.lo != 0) throw "the tag hash is not perfect";  // fails the build
    slot = {lo, hi | uint64_t(row.Code) << 56};
  }
  return slots;
}

template <class C>
uint8_t findTag(const C* text, size_t len) {
  uint64_t lo = 0;
  uint64_t hi = 0;
  if (!makeKey(text, len, lo, hi)) return 0;
  return FindTagKey(lo, hi);
}

}  // namespace

// Made while compiling (constinit): a throw there fails the build, never a run.
// NOLINTNEXTLINE(cert-err58-cpp)
constinit const std::array<tag_lookup::TSlot, 256> tag_lookup::Slots = makeSlots();

uint8_t FindTag(std::string_view text) { return findTag(text.data(), text.size()); }

uint8_t FindTag(std::u16string_view text) { return findTag(text.data(), text.size()); }

uint8_t ElementTag(char16_t code) noexcept {
  static constexpr uint8_t kOpen[15] = {0, 33, 35, 37, 39, 41, 43, 45, 47, 49, 0, 51, 53, 0, 31};
  return code < 15 ? kOpen[code] : 0;
}

std::string TagText(uint8_t code, bool full) {
  // The first spelling of each code in each form, found by index: a dump
  // writes a few tags for every entry.
  static const auto spellings = [] {
    std::array<std::array<const char*, 2>, 256> table{};
    for (const TTagRec& row : TagTable) {
      const char*& slot = table[row.Code][row.Full ? 1 : 0];
      if (slot == nullptr) slot = row.Text;
    }
    return table;
  }();
  const char* text = spellings[code][full ? 1 : 0];
  return text != nullptr ? text : "";
}

namespace {

template <class C>
void unescapeTo(std::basic_string_view<C> text, std::basic_string<C>& out) {
  const size_t start = out.size();
  out.resize(start + text.size());
  out.resize(start + source_text::UnescapeRaw(text, out.data() + start));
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

__attribute__((noinline)) uint8_t TTagMachine::readTagSlow() {
  stream_->Mark();
  char16_t ch = 0;
  for (;;) {
    stream_->ScanPlain(u'>', MaxTagLength + 1, ch);
    if (stream_->LexLen > MaxTagLength) throw EParser(kTagAbsent);
    if (!stream_->NextChar(ch)) break;
    if (ch == u'>') {
      uint8_t code = FindTag(stream_->LexemeView());
      if (code == 0) throw EParser(kUnknownTag);
      return code;
    }
    if (ch == u'\r') throw EParser(kInvalidTag);
    if (stream_->LexLen > MaxTagLength) throw EParser(kTagAbsent);
  }
  throw EParser(kInvalidTag);
}

const std::array<const char*, 31> RomanTable = {
    "0",    "I",     "II",   "III", "IV",   "V",     "VI",     "VII",   "VIII", "IX", "X",
    "XI",   "XII",   "XIII", "XIV", "XV",   "XVI",   "XVII",   "XVIII", "IXX",  "XX", "XXI",
    "XXII", "XXIII", "XXIV", "XXV", "XXVI", "XXVII", "XXVIII", "IXXX",  "XXX"};
