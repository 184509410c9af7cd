// Import: an interchange dictionary as source text.
#include "interchange/Import.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "dictionary/BodyCodec.h"
#include "dictionary/CodePages.h"
#include "dictionary/Collation.h"
#include "dictionary/Languages.h"
#include "interchange/BodyHtml.h"
#include "interchange/Dictd.h"
#include "interchange/ExchangeError.h"
#include "interchange/FileIo.h"
#include "interchange/StarDict.h"
#include "interchange/TabFile.h"
#include "platform/SysUtils.h"
#include "source/SourceTags.h"
#include "tools/BodyForm.h"

namespace {

// A locale for which LocaleToCodePage gives 0 falls back to the system's code page, so there is
// always a page to check against.
uint16_t pageOf(uint32_t lcid) {
  const uint16_t cp = LocaleToCodePage(lcid);
  return cp ? cp : SystemCodePage();
}

// Which characters the code pages of a dictionary hold.
class TPages {
 public:
  // Each table is indexed by any UTF-16 unit, so it must cover all 65536 of them; a positive entry
  // counts as a character the page holds, zero or below as one it cannot.
  TPages(uint32_t titleLocale, uint32_t bodyLocale)
      : title_(CodePageFromWide(pageOf(titleLocale))),
        body_(CodePageFromWide(pageOf(bodyLocale))) {}
  bool Title(char16_t c) const { return title_[c] > 0; }
  bool Body(char16_t c) const { return body_[c] > 0; }

 private:
  const int16_t* title_;
  const int16_t* body_;
};

// Replaces what `holds` rejects by '?' (a surrogate pair by one '?');
// returns the number of characters replaced.
template <class Holds>
int64_t replaceLost(std::u16string& text, size_t from, size_t to, Holds holds) {
  // '\r' is kept whatever the page says, and the text is written back only when something was
  // replaced. Because a pair becomes one '?', the text can get shorter: "a" U+D83D U+DE00 "b" with
  // the pair rejected becomes "a?b", one unit less, and 1 is returned. Callers correct their
  // positions by the change in size.
  int64_t lost = 0;
  std::u16string out;
  for (size_t i = from; i < to; ++i) {
    const char16_t c = text[i];
    if (c == u'\r' || holds(c)) {
      out += c;
      continue;
    }
    ++lost;
    out += u'?';
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < to && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      ++i;
    }
  }
  if (lost) text.replace(from, to - from, out);
  return lost;
}

// Replaces the characters of a body that its element cannot hold: text of
// references in the title's page, labels and letters in the body's, other
// text in either.
int64_t sanitizeBody(std::u16string& body, const TPages& pages) {
  int64_t lost = 0;
  size_t i = 0;
  while (i < body.size()) {
    const char16_t c = body[i];
    // These codes carry a single value unit, which is never checked against a page.
    if (c == lcRom || c == lcDot || c == lcBracket) {
      i += 3;  // code, value, code
      continue;
    }
    // Spans open and close with the same code; one without its closing code runs to the end of the
    // body. Reference text is checked against the title's page, phonetic text is left as it is,
    // the other spans against the body's page.
    if ((c >= lcLetter && c <= lcRef) || c == lcPhonetic) {
      size_t end = body.find(c, i + 1);
      if (end == std::u16string::npos) end = body.size();
      const size_t before = body.size();
      if (c == lcRef) {
        lost += replaceLost(body, i + 1, end, [&](char16_t x) { return pages.Title(x); });
      } else if (c != lcPhonetic) {
        lost += replaceLost(body, i + 1, end, [&](char16_t x) { return pages.Body(x); });
      }
      // Steps past the closing code, moved back by what the replacement removed: a span opened at
      // 10 whose closing code was at 20 and that lost one surrogate pair has that code at 19, so
      // `i` becomes 20. Without a closing code `i` passes the end and the loop stops.
      i = end - (before - body.size()) + 1;
      continue;
    }
    if (c == lcSample) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < body.size() && (body[end] == u'\r' || body[end] >= 0x20)) ++end;
    // A unit below 0x20 other than '\r' that is none of the codes above is blanked and looked at
    // again, now as plain text.
    if (end == i) {
      body[i] = u' ';  // a control character: a blank
      continue;
    }
    const size_t before = body.size();
    // Plain text may be in either page, so it is replaced only when neither holds it; `i` then
    // lands on the unit that ended the run.
    lost += replaceLost(body, i, end, [&](char16_t x) { return pages.Body(x) || pages.Title(x); });
    i = end - (before - body.size());
  }
  return lost;
}

// Units below 32 become blanks before trimming, so "\tcat \n" gives "cat", and a title made only
// of such units comes out empty, which BuildSource skips.
std::u16string cleanTitle(const std::string& utf8) {
  std::u16string title = Utf8ToWide(utf8);
  for (char16_t& c : title) {
    if (c < 32) c = u' ';
  }
  size_t a = 0, b = title.size();
  while (a < b && title[a] == u' ') ++a;
  while (b > a && title[b - 1] == u' ') --b;
  return title.substr(a, b - a);
}

// Lost counts the replacements in title and body together; Original is the name that the report
// and error messages use, since Title may have changed.
struct TWideEntry {
  std::u16string Title, Body;
  std::string Original;  // the input's title
  int64_t Lost = 0;
};

// Takes what follows the last '/', or the whole path when there is none, and strips at most one
// extension, and only from a longer name: "/d/words.tab" gives "words", and ".tab" stays ".tab".
std::string baseName(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  for (const char* ext : {".ifo", ".index", ".txt", ".tab"}) {
    const size_t n = std::strlen(ext);
    if (name.size() > n && name.compare(name.size() - n, n, ext) == 0) {
      name.resize(name.size() - n);
      break;
    }
  }
  return name;
}

}  // namespace

TExchangeDictionary ReadExchange(TExchangeFormat format, const std::string& input,
                                 const TExchangeProgress& progress) {
  switch (format) {
    case TExchangeFormat::StarDict:
      return ReadStarDict(input, progress);
    case TExchangeFormat::Dictd:
      return ReadDictd(input, progress);
    case TExchangeFormat::Tab:
      return ReadTabFile(input, progress);
  }
  return {};
}

// Progress runs over twice the number of input entries: the first half while entries are
// converted, the second half while they are written.
std::string BuildSource(const TExchangeDictionary& dic, const TImportOptions& options,
                        const std::string& fileName, TImportReport& report,
                        const TExchangeProgress& progress) {
  const TPages pages(options.TitleLocale, options.BodyLocale);
  const int64_t total = int64_t(dic.Entries.size());
  std::vector<TWideEntry> entries;
  entries.reserve(dic.Entries.size());
  for (size_t i = 0; i < dic.Entries.size(); ++i) {
    const TExchangeEntry& in = dic.Entries[i];
    TWideEntry entry;
    entry.Original = in.Title;
    entry.Title = cleanTitle(in.Title);
    if (entry.Title.empty()) {
      ++report.Skipped;
      continue;
    }
    // A synonym's body is a reference to its target's cleaned title. A synonym whose target has no
    // title, or that equals its target under the collation, is dropped without being counted as
    // skipped.
    if (in.SynonymOf >= 0) {
      const std::u16string target = cleanTitle(dic.Entries[size_t(in.SynonymOf)].Title);
      if (target.empty() || CompareTitles(entry.Title, target) == 0) continue;
      entry.Body = std::u16string(1, char16_t(lcRef)) + target + char16_t(lcRef);
    } else {
      entry.Body = ExchangeBody(in.Body, in.Kind);
    }
    entry.Lost =
        replaceLost(entry.Title, 0, entry.Title.size(), [&](char16_t c) { return pages.Title(c); });
    entry.Lost += sanitizeBody(entry.Body, pages);
    entries.push_back(std::move(entry));
    ReportStep(progress, int64_t(i), total * 2);
  }
  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Indices are sorted with a stable sort, so equal titles keep their input order: the first of
  // them gives the merged entry its title and its reported name, and the bodies follow in that
  // order.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return CompareTitles(entries[a].Title, entries[b].Title) < 0;
  });

  for (const size_t k : order) {
    const TWideEntry& entry = entries[k];
    if (entry.Lost == 0) continue;
    report.LostTotal += entry.Lost;
    report.Lost.push_back({entry.Original, entry.Lost});
  }
  // Strict refuses before any source text is built and names at most ten entries; 13 entries give
  // ten lines and "and 3 more entries".
  if (options.Strict && report.LostTotal > 0) {
    std::string list;
    for (size_t i = 0; i < report.Lost.size() && i < 10; ++i) {
      list += "\n  \"" + report.Lost[i].Title + "\": " + std::to_string(report.Lost[i].Count);
    }
    if (report.Lost.size() > 10) {
      list += "\n  and " + std::to_string(report.Lost.size() - 10) + " more entries";
    }
    throw EExchange(std::to_string(report.LostTotal) + " characters of " +
                    std::to_string(report.Lost.size()) +
                    " entries cannot be held by the code pages of the languages (code pages " +
                    std::to_string(pageOf(options.TitleLocale)) + " and " +
                    std::to_string(pageOf(options.BodyLocale)) + "):" + list);
  }

  TSourceStyle style;
  style.TitleLocale = options.TitleLocale;
  style.BodyLocale = options.BodyLocale;
  std::string out;
  // Reserve from the UTF-8 sizes, plus a quarter, plus 48 bytes an entry for tags: 1000 entries of
  // 100 bytes give 104096, plus 26024 and 48000, which is 178120.
  size_t estimate = 4096;
  for (const TExchangeEntry& entry : dic.Entries)
    estimate += entry.Title.size() + entry.Body.size();
  out.reserve(estimate + estimate / 4 + dic.Entries.size() * 48);
  // The name up to its last '.', or the whole name when it has none; it also stands in for an
  // empty dictionary name.
  const std::string stem = fileName.substr(0, fileName.rfind('.'));
  report.NamesLossy = !WriteSourceHeader(
      {Utf8ToWide(fileName), Utf8ToWide(dic.Name.empty() ? stem : dic.Name), Utf8ToWide(stem),
       Utf8ToWide(dic.Description), static_cast<int32_t>(options.TitleLocale),
       static_cast<int32_t>(options.BodyLocale), false, false},
      out);

  const std::string entryOpen = TagText(25, true) + TagText(27, true);
  const std::string titleClose = TagText(28, true) + "\r\n" + TagText(29, true);
  const std::string entryClose = TagText(30, true) + TagText(26, true) + "\r\n";
  size_t i = 0;
  int64_t step = 0;
  while (i < order.size()) {
    // The group's first entry is changed in place, and '\r' goes only between non-empty bodies:
    // bodies "a", "" and "b" give "a\rb", and Merged grows by 2.
    TWideEntry& entry = entries[order[i]];
    size_t j = i + 1;
    // Equal titles: one entry, the bodies one after the other.
    while (j < order.size() && CompareTitles(entry.Title, entries[order[j]].Title) == 0) {
      const std::u16string& more = entries[order[j]].Body;
      if (!more.empty()) {
        if (!entry.Body.empty()) entry.Body += u'\r';
        entry.Body += more;
      }
      ++report.Merged;
      ++j;
    }
    try {
      out += entryOpen;
      out += TitleToSource(style, entry.Title);
      out += titleClose;
      out += BodyToSource(style, entry.Body);
      out += entryClose;
    } catch (const Exception& e) {
      throw EExchange("entry \"" + entry.Original + "\": " + e.Message());
    }
    ++report.Entries;
    step += int64_t(j - i);
    ReportStep(progress, total + step, total * 2);
    i = j;
  }
  out += "</data>\r\n</dictionary>\r\n";
  report.FileName = fileName;
  return out;
}

TImportReport ImportDictionary(const std::string& input, const std::string& outQds,
                               const TImportOptions& options, const TExchangeProgress& progress) {
  const TExchangeDictionary dic = ReadExchange(options.Format, input, progress);
  TImportReport report;
  // BuildSource throws before anything is added, so a failed build or a Strict refusal leaves
  // `outQds` untouched.
  const std::string source = BuildSource(dic, options, baseName(input) + ".dic", report, progress);
  TOutputFiles files;
  files.Add(outQds, source);
  files.Commit();
  return report;
}
