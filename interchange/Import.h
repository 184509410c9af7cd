// A dictionary of an interchange format as a dictionary source file that
// `compile` accepts. The formats say nothing reliable about languages, so
// they are given; titles and bodies are written in the code pages of those
// languages. A character the pages cannot hold is never dropped silently:
// with Strict the import is refused, otherwise it becomes '?' and is
// reported with its entry's title and count.
//
// Titles equal under the dictionary's collation (case or accents apart, or
// repeated) become one entry whose body holds the bodies one after the
// other; a StarDict synonym becomes an entry whose body refers to its title.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interchange/Exchange.h"

struct TImportOptions {
  TExchangeFormat Format = TExchangeFormat::StarDict;
  uint32_t TitleLocale = 1033;
  uint32_t BodyLocale = 1033;
  bool Strict = false;
};

struct TLostCharacters {
  std::string Title;  // UTF-8, as the input spells it
  int64_t Count = 0;
};

struct TImportReport {
  int64_t Entries = 0;    // entries written
  int64_t Merged = 0;     // entries joined to one of an equal title
  int64_t Skipped = 0;    // entries without a title
  int64_t LostTotal = 0;  // characters replaced
  std::vector<TLostCharacters> Lost;
  bool NamesLossy = false;  // name or description lost characters
  std::string FileName;     // the <filename> of the source
};

// Reads the input of a format (the .ifo, the .index or the tab file).
TExchangeDictionary ReadExchange(TExchangeFormat format, const std::string& input,
                                 const TExchangeProgress& progress = nullptr);

// The source text of a dictionary. `fileName` becomes its <filename>.
// Raises EExchange when Strict and a character is lost.
std::string BuildSource(const TExchangeDictionary& dic, const TImportOptions& options,
                        const std::string& fileName, TImportReport& report,
                        const TExchangeProgress& progress = nullptr);

// Reads `input` and writes `outQds` (whole, or not at all). The dictionary
// file name is the input's base name with ".dic".
TImportReport ImportDictionary(const std::string& input, const std::string& outQds,
                               const TImportOptions& options,
                               const TExchangeProgress& progress = nullptr);
