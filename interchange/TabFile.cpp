// Tab file reader and writer.
#include "interchange/TabFile.h"

#include "interchange/ExchangeError.h"
#include "interchange/FileIo.h"

namespace {

// Reverses escapeInto. The pairs backslash-n, backslash-t and two backslashes become a line break,
// a TAB and one backslash. Any other backslash pair is copied as it stands, both characters kept.
std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The bounds check sends a lone backslash at the end of the text to the plain copy below, so
    // it is kept rather than read past the end.
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char c = text[i + 1];
      if (c == 'n') {
        out += '\n';
        ++i;
        continue;
      }
      if (c == 't') {
        out += '\t';
        ++i;
        continue;
      }
      if (c == '\\') {
        out += '\\';
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Appends to `out` instead of returning a string. A CR is dropped, so a body "a CR LF b" is
// written as "a", the two characters \n, then "b", and reads back with a bare line break.
void escapeInto(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        break;
      default:
        out += c;
    }
  }
}

}  // namespace

TExchangeDictionary ParseTabFile(const std::string& name, std::string_view bytes) {
  TExchangeDictionary dic;
  size_t p = 0;
  // A UTF-8 byte order mark is skipped, but p still counts from the file's first byte, so error
  // offsets include it.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") p = 3;
  size_t lineNumber = 0;
  while (p < bytes.size()) {
    const size_t lineAt = p;
    size_t end = bytes.find('\n', p);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(p, end - p);
    // On a last line with no newline, end is bytes.size(), so p moves one past the end and the
    // loop stops.
    p = end + 1;
    // Counted before the empty-line check, so skipped blank lines still count in the line number
    // reported.
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    const size_t bad = BadUtf8At(line);
    // lineAt + bad turns the offset within the line into an offset in the whole file.
    if (bad != std::string_view::npos) RaiseAt(name, lineAt + bad, where + "text is not UTF-8");
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos)
      RaiseAt(name, lineAt, where + "no TAB between title and body");
    TExchangeEntry entry;
    entry.Title = std::string(line.substr(0, tab));
    // The title is cut at the first TAB, so it never holds one. A title of only spaces or line
    // breaks counts as empty.
    if (entry.Title.find_first_not_of(" \t\n") == std::string::npos) {
      RaiseAt(name, lineAt, where + "an empty title");
    }
    entry.Body = unescape(line.substr(tab + 1));
    dic.Entries.push_back(std::move(entry));
  }
  return dic;
}

TExchangeDictionary ReadTabFile(const std::string& path, const TExchangeProgress& progress) {
  ReportStep(progress, 0, 1);
  TExchangeDictionary dic = ParseTabFile(path, ReadFileBytes(path));
  ReportStep(progress, 1, 1);
  return dic;
}

void WriteTabFile(const TExchangeDictionary& dic, const std::string& folder,
                  const std::string& base, const TExchangeProgress& progress) {
  std::string out;
  const int64_t total = int64_t(dic.Entries.size());
  for (size_t i = 0; i < dic.Entries.size(); ++i) {
    const TExchangeEntry& entry = dic.Entries[i];
    std::string title = entry.Title;
    // Titles are not escaped, so a TAB, LF or CR in a title would break the line format and
    // becomes a space: "a TAB b" reads back as "a b".
    for (char& c : title) {
      if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    out += title;  // titles are not escaped
    out += '\t';
    // A synonym is written with the body of the entry it points to when that index is in range,
    // and with its own body otherwise.
    escapeInto(out, entry.SynonymOf >= 0 && size_t(entry.SynonymOf) < dic.Entries.size()
                        ? dic.Entries[size_t(entry.SynonymOf)].Body
                        : entry.Body);
    out += '\n';
    // Called after each entry with that entry's index, so the last call reports total - 1 of
    // total.
    ReportStep(progress, int64_t(i), total);
  }
  TOutputFiles files;
  files.Add(folder + "/" + base + ".txt", out);
  files.Commit();
}
