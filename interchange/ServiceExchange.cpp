// Import and export on the service's dictionaries.
#include "interchange/ServiceExchange.h"

#include "dictionary/DicTable.h"
#include "interchange/ExchangeError.h"
#include "platform/SysUtils.h"

namespace {

// The entries of a compiled dictionary, read in this process.
class TFileSource : public TEntrySource {
 public:
  // The table is borrowed by reference and must stay open for as long as the source is read.
  explicit TFileSource(TDicTable& table) : table_(table) {}
  int64_t Count() override { return table_.Count(); }
  // The first call moves to the first entry and each later call to the next, ending at Eof; an
  // empty table ends at once, before First is called.
  bool Next(std::u16string& title, std::u16string& body) override {
    if (table_.Count() == 0) return false;
    if (!started_) {
      table_.First();
      started_ = true;
    } else {
      table_.Next();
      if (table_.Eof()) return false;
    }
    title = table_.Title();
    body = table_.Body();
    return true;
  }

 private:
  TDicTable& table_;
  bool started_ = false;
};

// ".dic" is stripped only from a longer name, so "words.dic" gives "words" and ".dic" stays as it
// is.
std::string withoutDicExtension(const std::string& name) {
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dic") == 0) {
    return name.substr(0, name.size() - 4);
  }
  return name;
}

}  // namespace

std::string DicFolderBeside(const std::string& exeFolder) {
  return ServiceDataFolder(exeFolder) + "/Dic";
}

std::vector<std::string> ExportDictionary(const std::string& dicFolder, const std::string& fileName,
                                          const TExportOptions& options, const std::string& folder,
                                          const TExchangeProgress& progress) {
  // A name, as the service takes it: nothing that leads elsewhere.
  if (fileName.empty() || fileName == "." || fileName == ".." ||
      fileName.find('/') != std::string::npos || fileName.find('\0') != std::string::npos) {
    throw EExchange(fileName + ": not a dictionary of the folder");
  }
  // The file name without ".dic" is the base name of the exported files; the table's name and
  // description are written into them.
  TDicTable table;
  table.Folder = dicFolder;
  table.FileName = dicFolder + "/" + fileName;
  table.Open();
  TFileSource source(table);
  TExportNames names;
  names.Name = table.DicName();
  names.Description = table.Description();
  return ExportEntries(source, names, options, folder, withoutDicExtension(fileName), progress);
}

TImportReport ImportAndCompile(TVocabMan* vocabMan, const std::string& input,
                               const std::string& outQds, const TImportOptions& options,
                               const TExchangeProgress& progress,
                               TCompileProgress* compileProgress) {
  TImportReport report = ImportDictionary(input, outQds, options, progress);
  // Compiling needs both a vocabulary manager and a compile progress; with either one null, only
  // the source file is written.
  if (vocabMan && compileProgress) CompileSource(*vocabMan, outQds, u"", *compileProgress);
  return report;
}

// Lines come in this order: merged, skipped, names, then lost characters. Titles follow the
// report's order, at most `limit` of them: with 130 entries and the default 100, there are 100
// title lines and "and 30 more entries".
std::vector<std::string> ImportReportLines(const TImportReport& report, size_t limit) {
  std::vector<std::string> lines;
  if (report.Merged > 0) {
    lines.push_back(std::to_string(report.Merged) +
                    " entries were joined to an entry of an equal title");
  }
  if (report.Skipped > 0) {
    lines.push_back(std::to_string(report.Skipped) + " entries without a title were skipped");
  }
  if (report.NamesLossy) {
    lines.push_back("the system code page cannot hold every character of the names");
  }
  if (report.LostTotal > 0) {
    lines.push_back(std::to_string(report.LostTotal) + " characters in " +
                    std::to_string(report.Lost.size()) +
                    " entries cannot be held by the languages' code pages and became '?':");
    for (size_t i = 0; i < report.Lost.size() && i < limit; ++i) {
      lines.push_back("  \"" + report.Lost[i].Title +
                      "\": " + std::to_string(report.Lost[i].Count));
    }
    if (report.Lost.size() > limit) {
      lines.push_back("  and " + std::to_string(report.Lost.size() - limit) + " more entries");
    }
  }
  return lines;
}
