// StarDict reader and writer.
#include "interchange/StarDict.h"

#include <unicode/unorm2.h>
#include <unistd.h>

#include <algorithm>
#include <numeric>

#include "interchange/BodyHtml.h"
#include "interchange/Dictzip.h"
#include "interchange/ExchangeError.h"
#include "interchange/FileIo.h"
#include "platform/SysUtils.h"

namespace {

// The exact first line of every .ifo; it is checked on reading and written first on export.
constexpr char kIfoMagic[] = "StarDict's dict ifo file";

// Reads four bytes as the big-endian number that .idx and .syn store; the caller must have checked
// that all four are there.
uint32_t readBE32(std::string_view s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
         (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}
void putBE32(std::string& out, uint32_t v) {
  out += char(v >> 24);
  out += char((v >> 16) & 0xFF);
  out += char((v >> 8) & 0xFF);
  out += char(v & 0xFF);
}

// The Have flags tell a missing key from one given as 0; offsets are 32 bits unless idxoffsetbits
// says otherwise.
struct TIfo {
  std::string Version, BookName, Description, Website, SameTypes;
  uint64_t WordCount = 0, SynWordCount = 0, IdxFileSize = 0;
  bool HaveWordCount = false, HaveIdxFileSize = false, HaveSynWordCount = false;
  int OffsetBits = 32;
};

uint64_t ifoNumber(const std::string& file, const std::string& key, const std::string& value,
                   uint64_t offset) {
  // Only 1 to 18 decimal digits are taken, so std::stoull can neither overflow nor meet a sign or
  // a blank: "12" gives 12, while "-1" or "1e3" is raised.
  if (value.empty() || value.size() > 18 ||
      !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    RaiseAt(file, offset, key + " is not a number: \"" + value + "\"");
  }
  return std::stoull(value);
}

// A UTF-8 byte order mark is skipped, and the first line must match the magic exactly. Lines may
// end in "\r\n", and blank lines are ignored. A value is everything after the first '='. Unknown
// keys are ignored, and a repeated key keeps its last value. `lineAt` is the line's byte offset,
// for messages.
TIfo parseIfo(const std::string& file, std::string_view text) {
  TIfo ifo;
  size_t pos = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  bool first = true;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(pos, end - pos));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t lineAt = pos;
    pos = end + 1;
    if (first) {
      if (line != kIfoMagic) RaiseAt(file, lineAt, "not a StarDict .ifo file");
      first = false;
      continue;
    }
    if (line.empty()) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) RaiseAt(file, lineAt, "a line without '='");
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "version") {
      ifo.Version = value;
    } else if (key == "bookname") {
      ifo.BookName = value;
    } else if (key == "wordcount") {
      ifo.WordCount = ifoNumber(file, key, value, lineAt);
      ifo.HaveWordCount = true;
    } else if (key == "synwordcount") {
      ifo.SynWordCount = ifoNumber(file, key, value, lineAt);
      ifo.HaveSynWordCount = true;
    } else if (key == "idxfilesize") {
      ifo.IdxFileSize = ifoNumber(file, key, value, lineAt);
      ifo.HaveIdxFileSize = true;
    } else if (key == "idxoffsetbits") {
      const uint64_t bits = ifoNumber(file, key, value, lineAt);
      if (bits != 32 && bits != 64) RaiseAt(file, lineAt, "idxoffsetbits is neither 32 nor 64");
      ifo.OffsetBits = int(bits);
    } else if (key == "description") {
      ifo.Description = value;
    } else if (key == "website") {
      ifo.Website = value;
    } else if (key == "sametypesequence") {
      ifo.SameTypes = value;
    }
  }
  // `first` is still set when the text is empty or holds only a byte order mark.
  if (first) RaiseIn(file, "not a StarDict .ifo file (empty)");
  if (ifo.Version != "2.4.2" && ifo.Version != "3.0.0") {
    RaiseIn(file, "unknown version \"" + ifo.Version + "\"");
  }
  if (!ifo.HaveWordCount) RaiseIn(file, "no wordcount");
  if (!ifo.HaveIdxFileSize) RaiseIn(file, "no idxfilesize");
  if (ifo.Version != "3.0.0" && ifo.OffsetBits != 32) {
    RaiseIn(file, "idxoffsetbits needs version 3.0.0");
  }
  return ifo;
}

// Other lowercase types, and every uppercase one, are parsed but left out of the body.
bool isTextType(char t) { return t == 'm' || t == 'l' || t == 't' || t == 'y' || t == 'w'; }
bool isHtmlType(char t) { return t == 'h' || t == 'x' || t == 'g' || t == 'k'; }

// One definition into an entry's body and kind. `at` is its offset in the
// data (for messages).
void decodeDefinition(const std::string& dictName, std::string_view def, uint64_t at,
                      const std::string& sameTypes, TExchangeEntry& entry) {
  // With a sametypesequence the definition holds no type bytes, and its last field has neither
  // terminator nor size: a lowercase one takes the rest, an uppercase one is skipped to the end.
  // Without it, each field begins with its type byte; lowercase fields end at a NUL, uppercase
  // ones start with a 4-byte big-endian size. With "m", "hello" is one field; without it, "m"
  // "hi\0" "W" 00 00 00 02 "xy" keeps "hi" and skips "xy".
  std::vector<std::pair<char, std::string_view>> fields;
  size_t p = 0;
  auto field = [&](char type, bool last) {
    if (type >= 'a' && type <= 'z') {
      if (last) {
        fields.emplace_back(type, def.substr(p));
        p = def.size();
        return;
      }
      const size_t nul = def.find('\0', p);
      if (nul == std::string_view::npos) {
        RaiseAt(dictName, at + p, "a field of type '" + std::string(1, type) + "' has no end");
      }
      fields.emplace_back(type, def.substr(p, nul - p));
      p = nul + 1;
    } else if (type >= 'A' && type <= 'Z') {
      if (last) {
        p = def.size();
        return;
      }
      if (def.size() - p < 4) RaiseAt(dictName, at + p, "a field's size is cut off");
      const uint32_t size = readBE32(def, p);
      // The check above leaves at least 4 bytes, so this subtraction cannot wrap.
      if (def.size() - p - 4 < size) {
        RaiseAt(dictName, at + p, "a field's size goes past its definition");
      }
      p += 4 + size;
    } else {
      RaiseAt(dictName, at + p, "unknown field type " + std::to_string(uint8_t(type)));
    }
  };
  if (!sameTypes.empty()) {
    for (size_t i = 0; i < sameTypes.size(); ++i) field(sameTypes[i], i + 1 == sameTypes.size());
  } else {
    while (p < def.size()) {
      const char type = def[p++];
      field(type, false);
    }
  }
  // One HTML field makes the whole body HTML, so text fields then pass through TextToHtml and
  // fields are joined by "<br>"; otherwise they are joined by "\n". Only kept fields must be
  // UTF-8, and a bad byte is reported at its offset in the data.
  bool html = false;
  for (const auto& f : fields) html = html || isHtmlType(f.first);
  entry.Kind = html ? TBodyKind::Html : TBodyKind::Text;
  std::string body;
  for (const auto& f : fields) {
    if (!isTextType(f.first) && !isHtmlType(f.first)) continue;
    const size_t bad = BadUtf8At(f.second);
    if (bad != std::string_view::npos) {
      RaiseAt(dictName, at + size_t(f.second.data() - def.data()) + bad, "text is not UTF-8");
    }
    if (!body.empty()) body += html ? "<br>" : "\n";
    if (html && isTextType(f.first)) {
      body += TextToHtml(f.second);
    } else {
      body += f.second;
    }
  }
  entry.Body = std::move(body);
}

// The title's letters without their accents (NFD, combining marks dropped,
// NFC), or an empty string when that changes nothing.
std::string withoutAccents(const std::string& title) {
  bool ascii = true;
  for (char c : title) ascii = ascii && uint8_t(c) < 0x80;
  // An ASCII title has no accents to drop and gives no variant.
  if (ascii) return {};
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) return {};
  const std::u16string wide = Utf8ToWide(title);
  // The NFD buffer allows four units per input unit plus 8, the NFC one two per unit plus 8. A
  // result that does not fit sets a failure status and, like any other ICU failure, gives no
  // variant.
  std::u16string decomposed(wide.size() * 4 + 8, u'\0');
  const int32_t n = unorm2_normalize(
      nfd, reinterpret_cast<const UChar*>(wide.data()), int32_t(wide.size()),
      reinterpret_cast<UChar*>(decomposed.data()), int32_t(decomposed.size()), &status);
  if (U_FAILURE(status)) return {};
  decomposed.resize(size_t(n));
  std::u16string bare;
  for (char16_t c : decomposed) {
    // Only combining marks U+0300 to U+036F are dropped: "café" decomposes to "cafe" plus U+0301
    // and is composed back as "cafe"; other marks stay.
    if (!(c >= 0x300 && c <= 0x36F)) bare += c;
  }
  std::u16string composed(bare.size() * 2 + 8, u'\0');
  const int32_t m = unorm2_normalize(
      nfc, reinterpret_cast<const UChar*>(bare.data()), int32_t(bare.size()),
      reinterpret_cast<UChar*>(composed.data()), int32_t(composed.size()), &status);
  if (U_FAILURE(status)) return {};
  composed.resize(size_t(m));
  std::string out = WideToUtf8(composed);
  // A title the steps leave unchanged, such as one with no marks in that range, gives the empty
  // string, meaning no variant.
  return out == title ? std::string() : out;
}

// .ifo values are one line each, so CR is dropped and LF becomes "<br>": "a\r\nb" gives "a<br>b".
std::string oneLineText(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') continue;
    if (text[i] == '\n') {
      out += "<br>";
    } else {
      out += text[i];
    }
  }
  return out;
}

// The readers' first comparison: ASCII case folded, then lengths.
int foldedCompare(std::string_view a, std::string_view b) {
  // Bytes compare unsigned with only A to Z folded, and then a shorter prefix comes first: "Apple"
  // and "apple" are equal, and "ab" precedes "ABC".
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    uint8_t x = uint8_t(a[i]), y = uint8_t(b[i]);
    if (x >= 'A' && x <= 'Z') x = uint8_t(x + 32);
    if (y >= 'A' && y <= 'Z') y = uint8_t(y + 32);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

}  // namespace

int StarDictCompare(std::string_view a, std::string_view b) {
  if (const int folded = foldedCompare(a, b)) return folded;
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The .idx and .dict contents pass through ReadDataFile, and idxfilesize is checked against what
// it returns. Each .idx entry is a NUL-ended title followed by a big-endian offset (4 bytes, or 8
// with idxoffsetbits=64) and a 4-byte size.
TExchangeDictionary ParseStarDict(const std::string& base, std::string_view ifoText,
                                  std::string_view idxStored, const std::string& dictName,
                                  std::string_view dictStored, std::string_view syn) {
  const std::string ifoName = base + ".ifo";
  const std::string idxName = base + ".idx";
  const std::string synName = base + ".syn";
  const TIfo ifo = parseIfo(ifoName, ifoText);
  const std::string idx = ReadDataFile(idxName, idxStored);
  if (ifo.IdxFileSize != idx.size()) {
    RaiseIn(ifoName, "idxfilesize says " + std::to_string(ifo.IdxFileSize) + " bytes, " + idxName +
                         " has " + std::to_string(idx.size()));
  }
  const std::string dict = ReadDataFile(dictName, dictStored);
  TExchangeDictionary dic;
  dic.Name = ifo.BookName;
  dic.Description = HtmlToPlainLine(ifo.Description);
  dic.Url = ifo.Website;
  const size_t numberSize = ifo.OffsetBits == 64 ? 12 : 8;
  size_t p = 0;
  while (p < idx.size()) {
    const size_t entryAt = p;
    const size_t nul = idx.find('\0', p);
    if (nul == std::string::npos)
      RaiseAt(idxName, entryAt, "truncated entry: the title has no end");
    if (idx.size() - nul - 1 < numberSize) {
      RaiseAt(idxName, entryAt, "truncated entry: offset and size are cut off");
    }
    TExchangeEntry entry;
    entry.Title.assign(idx, p, nul - p);
    const size_t bad = BadUtf8At(entry.Title);
    if (bad != std::string::npos) RaiseAt(idxName, entryAt + bad, "the title is not UTF-8");
    // An empty title is an error here, while an empty synonym title below is only dropped.
    if (entry.Title.empty()) RaiseAt(idxName, entryAt, "an empty title");
    uint64_t offset = readBE32(idx, nul + 1);
    // A 64-bit offset is stored as its high half followed by its low half.
    if (numberSize == 12) offset = (offset << 32) | readBE32(idx, nul + 5);
    const uint32_t size = readBE32(idx, nul + 1 + numberSize - 4);
    // `offset > dict.size()` is tested first so that the subtraction cannot wrap.
    if (offset > dict.size() || dict.size() - offset < size) {
      RaiseAt(idxName, entryAt,
              "the definition of \"" + entry.Title + "\" (offset " + std::to_string(offset) +
                  ", size " + std::to_string(size) + ") lies past the end of " + dictName + " (" +
                  std::to_string(dict.size()) + " bytes)");
    }
    decodeDefinition(dictName, std::string_view(dict).substr(size_t(offset), size), offset,
                     ifo.SameTypes, entry);
    dic.Entries.push_back(std::move(entry));
    p = nul + 1 + numberSize;
  }
  // wordcount is checked before any synonyms are appended, so it counts .idx entries only. `words`
  // then bounds synonym indices, which are .idx positions and therefore also indices into
  // dic.Entries.
  if (dic.Entries.size() != ifo.WordCount) {
    RaiseIn(ifoName, "wordcount says " + std::to_string(ifo.WordCount) + ", " + idxName +
                         " holds " + std::to_string(dic.Entries.size()) + " entries");
  }
  const size_t words = dic.Entries.size();
  size_t synonyms = 0;
  p = 0;
  while (p < syn.size()) {
    const size_t entryAt = p;
    const size_t nul = syn.find('\0', p);
    // A .syn entry is a NUL-ended title and a 4-byte big-endian index, hence `nul + 5` below.
    if (nul == std::string::npos || syn.size() - nul - 1 < 4) {
      RaiseAt(synName, entryAt, "truncated entry");
    }
    TExchangeEntry entry;
    entry.Title.assign(syn.substr(p, nul - p));
    const size_t bad = BadUtf8At(entry.Title);
    if (bad != std::string::npos) RaiseAt(synName, entryAt + bad, "the text is not UTF-8");
    const uint32_t index = readBE32(syn, nul + 1);
    if (index >= words) {
      RaiseAt(synName, entryAt,
              "entry index " + std::to_string(index) + " past the " + std::to_string(words) +
                  " entries");
    }
    entry.SynonymOf = index;
    // An empty synonym title is dropped but still counted, so synwordcount is compared with the
    // entries the file holds.
    if (!entry.Title.empty()) dic.Entries.push_back(std::move(entry));
    ++synonyms;
    p = nul + 5;
  }
  // synwordcount is checked only when the .ifo gives it.
  if (ifo.HaveSynWordCount && synonyms != ifo.SynWordCount) {
    RaiseIn(ifoName, "synwordcount says " + std::to_string(ifo.SynWordCount) + ", " + synName +
                         " holds " + std::to_string(synonyms));
  }
  return dic;
}

// The name must end in ".ifo". .idx is preferred over .idx.gz and .dict.dz over .dict, and a
// missing .syn reads as empty. A missing dictionary file surfaces as ReadFileBytes's error.
// Progress reports 0, 1 and 3 of 3.
TExchangeDictionary ReadStarDict(const std::string& ifoPath, const TExchangeProgress& progress) {
  std::string base = ifoPath;
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".ifo") == 0) {
    base.resize(base.size() - 4);
  } else {
    RaiseIn(ifoPath, "a StarDict dictionary is named by its .ifo file");
  }
  ReportStep(progress, 0, 3);
  const std::string ifo = ReadFileBytes(ifoPath);
  std::string idx;
  if (FileExists(base + ".idx")) {
    idx = ReadFileBytes(base + ".idx");
  } else if (FileExists(base + ".idx.gz")) {
    idx = ReadFileBytes(base + ".idx.gz");
  } else {
    RaiseIn(base + ".idx", "missing");
  }
  std::string dictName = base + ".dict.dz";
  if (!FileExists(dictName)) dictName = base + ".dict";
  const std::string dict = ReadFileBytes(dictName);
  ReportStep(progress, 1, 3);
  const std::string syn = FileExists(base + ".syn") ? ReadFileBytes(base + ".syn") : "";
  TExchangeDictionary dic = ParseStarDict(base, ifo, idx, dictName, dict, syn);
  ReportStep(progress, 3, 3);
  return dic;
}

// Only entries of their own go into .idx, in StarDictCompare order, and `rank` maps an input index
// to its .idx position, which .syn refers to. Bodies are appended in that order, so each offset is
// the data's size before its body.
void WriteStarDict(const TExchangeDictionary& dic, TBodyKind kind, const std::string& folder,
                   const std::string& base, const TExchangeProgress& progress) {
  const size_t count = dic.Entries.size();
  std::vector<uint32_t> order;  // entries of their own, in StarDict's order
  order.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (dic.Entries[i].SynonymOf < 0) order.push_back(uint32_t(i));
  }
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return StarDictCompare(dic.Entries[a].Title, dic.Entries[b].Title) < 0;
  });
  std::vector<uint32_t> rank(count, 0);
  for (size_t r = 0; r < order.size(); ++r) rank[order[r]] = uint32_t(r);

  TDictzipWriter data;
  std::string idx;
  idx.reserve(order.size() * 24);
  for (size_t r = 0; r < order.size(); ++r) {
    const TExchangeEntry& entry = dic.Entries[order[r]];
    // Each body must end within 4 GiB so that its offset and size fit the 32-bit numbers written;
    // the check comes before the append.
    if (data.Size() + entry.Body.size() > 0xFFFFFFFFu) {
      throw EExchange("the definitions are too large for a StarDict dictionary (4 GiB)");
    }
    idx += entry.Title;
    idx += '\0';
    putBE32(idx, uint32_t(data.Size()));
    putBE32(idx, uint32_t(entry.Body.size()));
    data.Append(entry.Body);
    ReportStep(progress, int64_t(r), int64_t(order.size()));
  }

  // Variants: the synonyms given, and titles written without their accents
  // where no title is spelt so, since StarDict readers fold ASCII case only.
  std::vector<std::pair<std::string, uint32_t>> syn;
  // A variant is worth listing when no title folds to it as the readers
  // fold (ASCII case only); `order` is sorted by that folding first, so a
  // binary search finds such a title.
  auto titled = [&](const std::string& text) {
    const auto at =
        std::lower_bound(order.begin(), order.end(), text, [&](uint32_t i, const std::string& t) {
          return foldedCompare(dic.Entries[i].Title, t) < 0;
        });
    return at != order.end() && foldedCompare(dic.Entries[*at].Title, text) == 0;
  };
  for (size_t i = 0; i < count; ++i) {
    const TExchangeEntry& entry = dic.Entries[i];
    if (entry.SynonymOf >= 0) {
      // A synonym is listed only when its target is in range and is not itself a synonym; it then
      // points at the target's .idx position.
      if (size_t(entry.SynonymOf) < count && dic.Entries[size_t(entry.SynonymOf)].SynonymOf < 0) {
        syn.emplace_back(entry.Title, rank[size_t(entry.SynonymOf)]);
      }
      continue;
    }
    // "café" adds the variant "cafe" with its own rank, unless some title already folds to "cafe".
    std::string bare = withoutAccents(entry.Title);
    if (!bare.empty() && !titled(bare)) syn.emplace_back(std::move(bare), rank[i]);
  }
  // Two titles may lose their accents to the same variant: the variant then
  // leads to both, as a StarDict variant may.
  std::stable_sort(syn.begin(), syn.end(), [](const auto& a, const auto& b) {
    // Sorted as .idx is sorted, with ties ordered by the rank they lead to.
    const int c = StarDictCompare(a.first, b.first);
    return c != 0 ? c < 0 : a.second < b.second;
  });
  std::string synBytes;
  for (const auto& s : syn) {
    synBytes += s.first;
    synBytes += '\0';
    putBE32(synBytes, s.second);
  }

  // Version 2.4.2 is written, so offsets are always 32 bits, and synwordcount appears only with a
  // .syn. A one-letter sametypesequence means each definition is stored bare, as decodeDefinition
  // reads a last field.
  std::string ifo = std::string(kIfoMagic) + "\nversion=2.4.2\n";
  ifo += "bookname=" + oneLineText(dic.Name.empty() ? base : dic.Name) + "\n";
  ifo += "wordcount=" + std::to_string(order.size()) + "\n";
  if (!syn.empty()) ifo += "synwordcount=" + std::to_string(syn.size()) + "\n";
  ifo += "idxfilesize=" + std::to_string(idx.size()) + "\n";
  if (!dic.Description.empty()) ifo += "description=" + oneLineText(dic.Description) + "\n";
  if (!dic.Url.empty()) ifo += "website=" + oneLineText(dic.Url) + "\n";
  ifo += std::string("sametypesequence=") + (kind == TBodyKind::Html ? "h" : "m") + "\n";

  // .ifo is added last; Commit renames all the files together, and a .syn left from an earlier
  // export is removed only after that.
  const std::string path = folder + "/" + base;
  TOutputFiles files;
  files.Add(path + ".dict.dz", data.Finish());
  files.Add(path + ".idx", idx);
  if (!syn.empty()) files.Add(path + ".syn", synBytes);
  files.Add(path + ".ifo", ifo);
  files.Commit();
  // A variant list of an earlier export would mislead the readers.
  if (syn.empty()) ::unlink((path + ".syn").c_str());
}
