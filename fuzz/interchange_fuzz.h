// Shared by the interchange fuzz targets: the input split into the files of
// one dictionary, and the import of what a reader returned, which must
// either succeed or fail with a clear error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interchange/BodyHtml.h"
#include "interchange/ExchangeError.h"
#include "interchange/Import.h"
#include "tools/BodyForm.h"

namespace interchange_fuzz {

// Files are separated by these four bytes.
inline constexpr std::string_view kSeparator("\x01\x02\x03\x04", 4);

inline std::vector<std::string_view> Split(const uint8_t* data, size_t size, size_t parts) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> out;
  while (out.size() + 1 < parts) {
    const size_t at = rest.find(kSeparator);
    if (at == std::string_view::npos) break;
    out.push_back(rest.substr(0, at));
    rest.remove_prefix(at + kSeparator.size());
  }
  out.push_back(rest);
  while (out.size() < parts) out.emplace_back();
  return out;
}

// Imports (a bounded part of) a dictionary that a reader accepted: every
// body must become the lexeme form and source text without an error, since
// the import itself made it.
inline void Import(TExchangeDictionary dic) {
  if (dic.Entries.size() > 64) dic.Entries.resize(64);
  for (TExchangeEntry& entry : dic.Entries) {
    if (entry.SynonymOf >= 64) entry.SynonymOf = -1;
    SplitBody(ExchangeBody(entry.Body, entry.Kind));  // throws on a malformed body
  }
  for (const uint32_t title : {1031u, 1049u}) {
    TImportOptions options;
    options.TitleLocale = title;
    options.BodyLocale = 1033;
    TImportReport report;
    BuildSource(dic, options, "fuzz.dic", report);
  }
}

}  // namespace interchange_fuzz
