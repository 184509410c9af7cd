// dictd reader and writer.
#include "interchange/Dictd.h"

#include <locale.h>
#include <unicode/uchar.h>
#include <wctype.h>

#include <algorithm>
#include <numeric>

#include "interchange/Dictzip.h"
#include "interchange/ExchangeError.h"
#include "interchange/FileIo.h"
#include "platform/SysUtils.h"

namespace {

// Digit values of dictd numbers: a character's position in this string is its value, so 'A' is 0
// and '/' is 63.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Emits digits most significant first by prepending the low six bits each round: 100 gives 'k'
// (36), then 'B' (1), so the result is "Bk". The do-while turns zero into "A" rather than an empty
// string.
std::string toBase64(uint64_t v) {
  std::string out;
  do {
    out.insert(out.begin(), kBase64[v & 63]);
    v >>= 6;
  } while (v != 0);
  return out;
}

// At most ten digits are accepted, which hold 60 bits, so v * 64 cannot overflow. An empty field
// or any character outside the alphabet fails. "Bk" reads back as 1 * 64 + 36 = 100.
bool fromBase64(std::string_view text, uint64_t& v) {
  if (text.empty() || text.size() > 10) return false;
  v = 0;
  for (char c : text) {
    int d;
    if (c >= 'A' && c <= 'Z') {
      d = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      d = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      d = c - '0' + 52;
    } else if (c == '+') {
      d = 62;
    } else if (c == '/') {
      d = 63;
    } else {
      return false;
    }
    v = v * 64 + uint64_t(d);
  }
  return true;
}

// Decodes one code point of well-formed UTF-8 at s[i]; advances i.
uint32_t nextCodePoint(std::string_view s, size_t& i) {
  // The lead byte alone fixes the length and continuation bytes are not checked, so the input must
  // already be valid; a sequence cut off at the end is shortened to what remains. C3 A9 gives
  // (0x03 << 6) | 0x29 = U+00E9.
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (i + len > s.size()) len = s.size() - i;
  uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

// dictd classifies and folds characters with the C library in a UTF-8
// locale; the same is done here (ICU when the locale is missing).
locale_t utf8Locale() {
  // Opened once on first use and kept for the life of the process; a null result sends appendKey
  // to ICU instead.
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
  return locale;
}

// The key of one character: itself lower-cased when it is a letter, digit
// or blank, else nothing.
void appendKey(std::string& out, uint32_t cp) {
  // Blanks pass through unchanged, so a headword of several words keeps its word breaks in the
  // key.
  if (cp == ' ' || cp == '\t') {
    out += char(cp);
    return;
  }
  // ASCII is handled without the locale: punctuation drops out and capitals fold by adding 32, so
  // "Don't" keys as "dont".
  if (cp < 0x80) {
    if ((cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z')) out += char(cp);
    if (cp >= 'A' && cp <= 'Z') out += char(cp + 32);
    return;
  }
  // Outside ASCII, letters and digits are lower-cased through the locale and every other character
  // adds nothing.
  if (const locale_t locale = utf8Locale()) {
    if (iswalnum_l(wint_t(cp), locale)) AppendUtf8(out, uint32_t(towlower_l(wint_t(cp), locale)));
    return;
  }
  if (u_isalnum(UChar32(cp))) AppendUtf8(out, uint32_t(u_tolower(UChar32(cp))));
}

// Takes each byte as the code point of the same value, as an 8-bit database needs: 0xE9 becomes C3
// A9. A zero byte comes out as U+FFFD through AppendUtf8.
std::string latin1ToUtf8(std::string_view bytes) {
  std::string out;
  for (char c : bytes) AppendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

// Strips spaces, tabs, CRs and LFs at both ends.
std::string trimmed(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\n' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\n' || s[b - 1] == '\r')) {
    --b;
  }
  return std::string(s.substr(a, b - a));
}

// Splits a definition into its title and body. Definitions start with the
// headword on a line of its own (or followed by a pronunciation and the
// like); the title is the shortest beginning of that line whose key is the
// index's key and that ends before a character of no key. When no
// beginning matches, the index's key is the title.
void splitDefinition(std::string_view def, const std::string& key, TExchangeEntry& entry) {
  // Only the first line is searched for the title; the rest of the definition becomes the body.
  size_t lineEnd = def.find('\n');
  if (lineEnd == std::string_view::npos) lineEnd = def.size();
  const std::string_view first = def.substr(0, lineEnd);
  std::string running;
  size_t i = 0;
  size_t cut = std::string_view::npos;
  // Blanks at the line's start are not part of the title.
  while (i < first.size() && (first[i] == ' ' || first[i] == '\t')) ++i;
  const size_t start = i;
  if (key.empty()) {
    // A headword of no letters or digits ("?", "…"): no search reaches it,
    // but the entry is kept under its line, up to a transcription.
    const size_t slash = first.find(" /", start);
    cut = slash == std::string_view::npos ? first.size() : slash;
  } else if (DictdKey(first.substr(start)) == key) {
    // The whole line: the headword itself when the writer put nothing after
    // it.
    cut = first.size();
  } else {
    // Feeds the line's key in one character at a time; since running only grows, once it is longer
    // than the key no later prefix can match. For "Apple /æpəl/" with key "apple", running equals
    // the key after five characters and the next character is a blank, so cut falls right after
    // "Apple".
    while (i < first.size()) {
      appendKey(running, nextCodePoint(first, i));
      if (running.size() > key.size()) break;
      if (running == key) {
        size_t j = i;
        std::string next;
        // A match counts only at a word end: the next character must add no key or only a blank.
        // With key "app", the line "apple" matches at "app" but 'l' follows, so the loop goes on,
        // overruns the key and leaves cut unset.
        if (j < first.size()) appendKey(next, nextCodePoint(first, j));
        if (next.empty() || next == " " || next == "\t") {
          cut = i;
          break;
        }
      }
    }
  }
  if (cut != std::string_view::npos) {
    // rest is whatever follows the title on the first line (the transcription in the example
    // above). It heads the body, joined to the remaining lines by one newline, which gives
    // "/æpəl/\nfruit".
    entry.Title = trimmed(first.substr(start, cut - start));
    std::string rest = trimmed(first.substr(cut));
    std::string body = trimmed(def.substr(lineEnd));
    if (!rest.empty() && !body.empty()) rest += '\n';
    entry.Body = rest + body;
  } else {
    // When no prefix matches, the definition is kept whole, headword line included.
    entry.Title = trimmed(key);
    entry.Body = trimmed(def);
  }
}

// Called on keys whose hyphens are already removed, so "00-database-short" and "00databaseshort"
// both match.
bool isHeaderKey(const std::string& key) { return key.rfind("00database", 0) == 0; }

}  // namespace

std::string DictdKey(std::string_view headword) {
  std::string out;
  size_t i = 0;
  while (i < headword.size()) appendKey(out, nextCodePoint(headword, i));
  return out;
}

TExchangeDictionary ParseDictd(const std::string& indexName, std::string_view index,
                               const std::string& dictName, std::string_view dictStored) {
  // A gzip or dictzip data file is inflated whole before any definition is cut out of it.
  const std::string dict = ReadDataFile(dictName, dictStored);
  TExchangeDictionary dic;
  struct TLine {
    std::string Key;
    uint64_t Offset, Length;
  };
  std::vector<TLine> lines;
  bool utf8 = false;
  size_t p = 0;
  // First pass: every index line is parsed and checked before any definition is read. The UTF-8
  // marker can sit anywhere in the index, and it decides how every text is decoded.
  while (p < index.size()) {
    const size_t lineAt = p;
    size_t end = index.find('\n', p);
    if (end == std::string_view::npos) end = index.size();
    std::string_view line = index.substr(p, end - p);
    p = end + 1;
    // Index lines may end in CRLF; blank lines are skipped.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const size_t t1 = line.find('\t');
    const size_t t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
    // Headword, offset and length are required; a fourth field, if present, is ignored.
    if (t2 == std::string_view::npos) {
      RaiseAt(indexName, lineAt, "a line without headword, offset and length");
    }
    size_t t3 = line.find('\t', t2 + 1);
    if (t3 == std::string_view::npos) t3 = line.size();
    TLine entry;
    entry.Key = std::string(line.substr(0, t1));
    if (!fromBase64(line.substr(t1 + 1, t2 - t1 - 1), entry.Offset) ||
        !fromBase64(line.substr(t2 + 1, t3 - t2 - 1), entry.Length)) {
      RaiseAt(indexName, lineAt + t1 + 1, "offset or length is not a dictd number");
    }
    // Written as a subtraction so that a huge offset plus a length cannot wrap around and slip
    // past the check.
    if (entry.Offset > dict.size() || dict.size() - entry.Offset < entry.Length) {
      RaiseAt(indexName, lineAt,
              "the definition of \"" + entry.Key + "\" (offset " + std::to_string(entry.Offset) +
                  ", length " + std::to_string(entry.Length) + ") lies past the end of " +
                  dictName + " (" + std::to_string(dict.size()) + " bytes)");
    }
    if (entry.Key == "00databaseutf8" || entry.Key == "00-database-utf8") utf8 = true;
    lines.push_back(std::move(entry));
  }
  // Second pass: each text is decoded, then taken as a header value or split into an entry.
  for (TLine& line : lines) {
    std::string text = dict.substr(size_t(line.Offset), size_t(line.Length));
    const size_t bad = BadUtf8At(text);
    if (bad != std::string::npos) {
      // Invalid UTF-8 is an error only in a database that declared itself UTF-8; otherwise the
      // text is read as Latin-1.
      if (utf8) RaiseAt(dictName, line.Offset + bad, "text is not UTF-8");
      text = latin1ToUtf8(text);  // an 8-bit database
    }
    if (BadUtf8At(line.Key) != std::string::npos) line.Key = latin1ToUtf8(line.Key);
    std::string key = line.Key;
    // Hyphens are dropped only to recognise header names; line.Key keeps them for the title
    // search.
    key.erase(std::remove(key.begin(), key.end(), '-'), key.end());
    if (isHeaderKey(key)) {
      // Written with or without the headword line.
      std::string value = text;
      // The header's first line is dropped when it repeats the header's name.
      if (value.rfind("00-database-", 0) == 0 || value.rfind("00database", 0) == 0) {
        const size_t nl = value.find('\n');
        value = nl == std::string::npos ? "" : value.substr(nl + 1);
      }
      value = trimmed(value);
      if (key == "00databaseshort") dic.Name = value;
      if (key == "00databaseinfo") dic.Description = value;
      if (key == "00databaseurl") dic.Url = value;
      continue;
    }
    TExchangeEntry entry;
    splitDefinition(text, line.Key, entry);
    if (entry.Title.empty()) continue;  // a headword no search can reach
    dic.Entries.push_back(std::move(entry));
  }
  return dic;
}

TExchangeDictionary ReadDictd(const std::string& indexPath, const TExchangeProgress& progress) {
  std::string base = indexPath;
  // Only a path ending in ".index" is accepted; the data file's name is built from the rest of the
  // path.
  if (base.size() > 6 && base.compare(base.size() - 6, 6, ".index") == 0) {
    base.resize(base.size() - 6);
  } else {
    RaiseIn(indexPath, "a dictd database is named by its .index file");
  }
  ReportStep(progress, 0, 2);
  const std::string index = ReadFileBytes(indexPath);
  std::string dictName = base + ".dict.dz";
  // .dict.dz is preferred; .dict is tried only when no compressed file exists.
  if (!FileExists(dictName)) dictName = base + ".dict";
  const std::string dict = ReadFileBytes(dictName);
  ReportStep(progress, 1, 2);
  TExchangeDictionary dic = ParseDictd(indexPath, index, dictName, dict);
  ReportStep(progress, 2, 2);
  return dic;
}

void WriteDictd(const TExchangeDictionary& dic, const std::string& folder, const std::string& base,
                const TExchangeProgress& progress) {
  struct TLine {
    std::string Key;
    uint64_t Offset, Length;
  };
  std::vector<TLine> lines;
  TDictzipWriter data;
  // Each definition's offset is the count of uncompressed bytes appended so far, which is what
  // dictd offsets measure.
  auto add = [&](const std::string& key, const std::string& text) {
    lines.push_back({key, data.Size(), text.size()});
    data.Append(text);
  };
  // Header values must stay on one line, so line breaks become spaces.
  auto oneLine = [](std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return trimmed(text);
  };
  // Header entries come first in the data. Their text is a bare value with no headword line, which
  // the reader accepts. The utf8 marker tells readers that every text is UTF-8.
  add("00databaseutf8", "\n");
  // The short name falls back to the file base, the description to the name.
  add("00databaseshort", oneLine(dic.Name.empty() ? base : dic.Name) + "\n");
  add("00databaseinfo", (dic.Description.empty() ? oneLine(dic.Name) : dic.Description) + "\n");
  if (!dic.Url.empty()) add("00databaseurl", oneLine(dic.Url) + "\n");
  const int64_t total = int64_t(dic.Entries.size());
  for (size_t i = 0; i < dic.Entries.size(); ++i) {
    const TExchangeEntry& entry = dic.Entries[i];
    const std::string title = oneLine(entry.Title);
    // dictd has no synonyms, so a synonym gets a full copy of its target's definition under its
    // own title. A SynonymOf out of range keeps the entry's own body.
    std::string body = entry.SynonymOf >= 0 && size_t(entry.SynonymOf) < dic.Entries.size()
                           ? dic.Entries[size_t(entry.SynonymOf)].Body
                           : entry.Body;
    // The title leads the definition on a line of its own, which is where splitDefinition looks
    // for it when reading.
    std::string text = title + "\n" + body;
    if (text.back() != '\n') text += '\n';
    add(DictdKey(title), text);
    ReportStep(progress, int64_t(i), total);
  }
  // Sorting the index lines leaves the data offsets valid; the stable sort keeps entries with
  // equal keys in the order they were written.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const TLine& a, const TLine& b) { return a.Key < b.Key; });
  std::string index;
  for (const TLine& line : lines) {
    index += line.Key + "\t" + toBase64(line.Offset) + "\t" + toBase64(line.Length) + "\n";
  }
  const std::string path = folder + "/" + base;
  // Both files go to temporaries and are renamed into place only after both were written.
  TOutputFiles files;
  files.Add(path + ".dict.dz", data.Finish());
  files.Add(path + ".index", index);
  files.Commit();
}
