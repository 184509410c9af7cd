// The dictionary as the interchange formats see it: names and a list of
// entries whose titles and bodies are UTF-8 text, each body marked with the
// kind of text it is. The readers (StarDict, dictd, tab file) produce it, the
// writers take it; turning it into the system's own source text and back is
// the business of BodyHtml.h and Import.h.
//
//   StarDict  name.ifo, name.idx, name.dict.dz (or .dict), name.syn
//   dictd     name.index, name.dict.dz (or .dict)
//   tab file  one "title<TAB>body" line per entry, \n and \\ escaped
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class TExchangeFormat { StarDict, Dictd, Tab };

// Plain text (StarDict's types m, l, t, y; dictd; tab files) or HTML
// (StarDict's h, x, g: markup to be mapped).
enum class TBodyKind { Text, Html };

struct TExchangeEntry {
  std::string Title;
  std::string Body;
  TBodyKind Kind = TBodyKind::Text;
  // For a synonym (StarDict's .syn): the index of the entry it stands for;
  // Body is then empty. -1 for an entry of its own.
  int64_t SynonymOf = -1;
};

struct TExchangeDictionary {
  std::string Name;
  std::string Description;
  std::string Url;
  std::vector<TExchangeEntry> Entries;
};

// Progress of a long step: position and total (of entries, or of bytes);
// setting stop to true ends the work with EAbort.
using TExchangeProgress = std::function<void(int64_t position, int64_t total, bool& stop)>;

// Calls the progress every 1024 steps and at the end; raises EAbort when it
// asks to stop.
void ReportStep(const TExchangeProgress& progress, int64_t position, int64_t total);

// Names of formats as the command line spells them ("stardict", "dictd",
// "tab"); false for an unknown name.
bool ParseFormatName(const std::string& name, TExchangeFormat& format);
