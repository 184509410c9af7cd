// A compiled dictionary written in an interchange format. The entries come
// from an entry source (the service's cursor, in ServiceExchange.h); titles
// become UTF-8, bodies plain text or HTML (BodyHtml.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interchange/Exchange.h"

struct TExportOptions {
  TExchangeFormat Format = TExchangeFormat::StarDict;
  bool Html = false;  // StarDict only
};

// Entries in title order.
class TEntrySource {
 public:
  virtual ~TEntrySource() = default;
  virtual int64_t Count() = 0;
  // The next entry; false after the last.
  virtual bool Next(std::u16string& title, std::u16string& body) = 0;
};

struct TExportNames {
  std::u16string Name, Description;
};

// Writes the files of the format into `folder`, named `base` and the
// format's extensions; returns their paths. A body that is not in the lexeme
// form raises EExchange naming its title; nothing is written then.
std::vector<std::string> ExportEntries(TEntrySource& source, const TExportNames& names,
                                       const TExportOptions& options, const std::string& folder,
                                       const std::string& base,
                                       const TExchangeProgress& progress = nullptr);
