// Import and export on the service's dictionaries.
#include "interchange/ServiceExchange.h"

#include "interchange/ExchangeError.h"
#include "platform/SysUtils.h"

namespace {

// The entries of one dictionary through a cursor of a base set that holds
// it alone.
class TCursorSource : public TEntrySource {
 public:
  TCursorSource(TVocabBase& base, TVocabCursor& cursor, const std::string& dicFile)
      : base_(base), cursor_(cursor), dic_(dicFile) {
    reopens_ = base.ReopenCount;
    created_ = base.CreatedAt;
  }
  int64_t Count() override { return base_.Count; }
  bool Next(std::u16string& title, std::u16string& body) override {
    if (started_ && !cursor_.Next()) return finish();
    started_ = true;
    if (cursor_.Position < 0 || cursor_.Bases.Count() == 0) return finish();
    body = cursor_.GetBody(0);
    title = cursor_.Title;
    checkUnchanged();
    return true;
  }

 private:
  bool finish() {
    // The last answers may have come from a new file before its notice did.
    if (base_.GetCreatedAt() != created_) changed();
    checkUnchanged();
    return false;
  }
  void checkUnchanged() {
    if (base_.ReopenCount != reopens_ || base_.CreatedAt != created_) changed();
  }
  [[noreturn]] void changed() {
    throw EExchange(dic_ + ": the dictionary changed during the export");
  }
  TVocabBase& base_;
  TVocabCursor& cursor_;
  std::string dic_;
  int32_t reopens_ = 0;
  double created_ = 0;
  bool started_ = false;
};

// A base set of its own, released in the order the service expects.
class TOwnSet {
 public:
  explicit TOwnSet(TVocabMan& vocabMan) : man_(vocabMan), set_(vocabMan.NewBaseSet()) {}
  ~TOwnSet() {
    try {
      if (cursor_) set_->FreeCursor(cursor_);
      while (set_->Bases.Count() > 0) set_->CloseBase(set_->Bases[set_->Bases.Count() - 1]);
      man_.FreeBaseSet(set_);
    } catch (const std::exception&) {
    }
  }
  TOwnSet(const TOwnSet&) = delete;
  TOwnSet& operator=(const TOwnSet&) = delete;
  TVocabBaseSet& Set() { return *set_; }
  TVocabCursor& Cursor() {
    if (!cursor_) cursor_ = set_->NewCursor();
    return *cursor_;
  }

 private:
  TVocabMan& man_;
  TVocabBaseSet* set_;
  TVocabCursor* cursor_ = nullptr;
};

std::string withoutDicExtension(const std::string& file) {
  std::string name = file.substr(file.find_last_of('/') + 1);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dic") == 0)
    name.resize(name.size() - 4);
  return name;
}

}  // namespace

std::vector<std::string> ExportDictionary(TVocabMan& vocabMan, const std::string& dicFile,
                                          const TExportOptions& options, const std::string& folder,
                                          const TExchangeProgress& progress) {
  TOwnSet own(vocabMan);
  TVocabBase* base = own.Set().OpenBase(Utf8ToWide(dicFile));
  TCursorSource source(*base, own.Cursor(), dicFile);
  TExportNames names;
  names.Name = base->Name;
  names.Description = base->Description;
  return ExportEntries(source, names, options, folder, withoutDicExtension(dicFile), progress);
}

TImportReport ImportAndCompile(TVocabMan* vocabMan, const std::string& input,
                               const std::string& outQds, const TImportOptions& options,
                               const TExchangeProgress& progress,
                               TCompileProgress* compileProgress) {
  TImportReport report = ImportDictionary(input, outQds, options, progress);
  if (vocabMan && compileProgress) CompileSource(*vocabMan, outQds, u"", *compileProgress);
  return report;
}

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
