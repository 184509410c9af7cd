// Export: entries rendered, then written by the format's writer.
#include "interchange/Export.h"

#include "interchange/BodyHtml.h"
#include "interchange/Dictd.h"
#include "interchange/ExchangeError.h"
#include "interchange/FileIo.h"
#include "interchange/StarDict.h"
#include "interchange/TabFile.h"
#include "platform/SysUtils.h"
#include "tools/BodyForm.h"

std::vector<std::string> ExportEntries(TEntrySource& source, const TExportNames& names,
                                       const TExportOptions& options, const std::string& folder,
                                       const std::string& base, const TExchangeProgress& progress) {
  // Checked before any entry is rendered.
  if (options.Html && options.Format != TExchangeFormat::StarDict) {
    throw EExchange("HTML bodies are written to StarDict dictionaries only");
  }
  TExchangeDictionary dic;
  // Names are converted from the wide form to UTF-8, as titles are below.
  dic.Name = WideToUtf8(names.Name);
  dic.Description = WideToUtf8(names.Description);
  const int64_t total = source.Count();
  // A negative count reserves nothing.
  dic.Entries.reserve(size_t(std::max<int64_t>(total, 0)));
  std::u16string title, body;
  // Rendering is most of the work; writing follows in one go.
  int64_t done = 0;
  // Every entry is rendered into memory before a writer runs, so a body error stops the export
  // with no file written.
  while (source.Next(title, body)) {
    TExchangeEntry entry;
    entry.Title = WideToUtf8(title);
    try {
      entry.Body = options.Html ? BodyToHtml(body) : BodyToText(body);
    } catch (const EBodyForm& e) {
      // The rendering error is wrapped as EExchange and names the entry by its title, so callers
      // handle one error type.
      throw EExchange("entry \"" + entry.Title + "\": " + e.Message());
    }
    entry.Kind = options.Html ? TBodyKind::Html : TBodyKind::Text;
    dic.Entries.push_back(std::move(entry));
    ReportStep(progress, ++done, total);
  }
  const std::string path = folder + "/" + base;
  switch (options.Format) {
    case TExchangeFormat::StarDict:
      WriteStarDict(dic, options.Html ? TBodyKind::Html : TBodyKind::Text, folder, base);
      // The .syn path is listed only when that file exists after writing.
      if (FileExists(path + ".syn"))
        return {path + ".ifo", path + ".idx", path + ".dict.dz", path + ".syn"};
      return {path + ".ifo", path + ".idx", path + ".dict.dz"};
    case TExchangeFormat::Dictd:
      WriteDictd(dic, folder, base);
      return {path + ".index", path + ".dict.dz"};
    case TExchangeFormat::Tab:
      WriteTabFile(dic, folder, base);
      return {path + ".txt"};
  }
  // Reached only for a format value outside the enum's named ones.
  return {};
}
