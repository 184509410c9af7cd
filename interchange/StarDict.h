// StarDict dictionaries: the reader of a set of files named by its ".ifo",
// and the writer of such a set.
//
// .ifo  "StarDict's dict ifo file" then key=value lines (version, bookname,
//       wordcount, synwordcount, idxfilesize, idxoffsetbits, description,
//       website, sametypesequence)
// .idx  per entry: the title (UTF-8, NUL-terminated), offset and size in the
//       data file (big-endian, 32 bits, or 64-bit offsets when idxoffsetbits
//       is 64), ordered by ASCII case-folded comparison, then by bytes
// .dict / .dict.dz  the definitions; with sametypesequence each holds the
//       fields of those types, without it each field starts with its type
// .syn  per variant: the text (NUL-terminated) and the index of its entry
//       (big-endian 32 bits), in the order of the .idx
#pragma once

#include <string>

#include "interchange/Exchange.h"

// Reads the dictionary whose .ifo is `ifoPath`. Raises EExchange naming the
// file and the offset for anything malformed: an .ifo whose counts or sizes
// disagree with the files, a truncated .idx, definitions past the end of the
// data, bad gzip data.
TExchangeDictionary ReadStarDict(const std::string& ifoPath,
                                 const TExchangeProgress& progress = nullptr);

// The same from bytes already in memory (for the fuzz target). `base` is the
// path without extension, which error messages name with the file's
// extension; `dictName` the data file's name; `dict` the data file's content
// as stored (gzip or not); `syn` empty when there is none.
TExchangeDictionary ParseStarDict(const std::string& base, std::string_view ifo,
                                  std::string_view idx, const std::string& dictName,
                                  std::string_view dict, std::string_view syn);

// Writes `folder`/`base`.ifo, .idx, .dict.dz and, when entries have variants
// worth finding (synonyms, or titles with accents), .syn. Every body must be
// of `kind`. The entries need not be ordered.
void WriteStarDict(const TExchangeDictionary& dic, TBodyKind kind, const std::string& folder,
                   const std::string& base, const TExchangeProgress& progress = nullptr);

// StarDict's order of titles: ASCII case-folded, then by bytes.
int StarDictCompare(std::string_view a, std::string_view b);
