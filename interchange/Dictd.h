// dictd databases: the reader of a name.index with its name.dict.dz (or
// name.dict), and the writer of such a pair.
//
// .index  one line per headword: headword, offset and length of the
//         definition in the data file, separated by TABs, the numbers in
//         dictd's base 64 (A-Z a-z 0-9 + /, most significant digit first);
//         ordered as dictd searches (letters, digits and blanks only, case
//         folded). Entries named 00-database-* (short, info, url, utf8) hold
//         the database's names.
// .dict.dz  the definitions, dictzip-compressed; each starts with its
//         headword on a line of its own (as the first words of that line in
//         some databases), the text below. The index holds the keys only, so
//         the reader takes a title from that line.
#pragma once

#include <string>
#include <string_view>

#include "interchange/Exchange.h"

// Reads the database whose index is `indexPath` (the data file beside it:
// same name with ".dict.dz", else ".dict"). Raises EExchange naming the file
// and the offset for anything malformed.
TExchangeDictionary ReadDictd(const std::string& indexPath,
                              const TExchangeProgress& progress = nullptr);

// The same from bytes in memory (the data file as stored, gzip or not).
TExchangeDictionary ParseDictd(const std::string& indexName, std::string_view index,
                               const std::string& dictName, std::string_view dict);

// Writes `folder`/`base`.index and `folder`/`base`.dict.dz. Bodies are text.
void WriteDictd(const TExchangeDictionary& dic, const std::string& folder, const std::string& base,
                const TExchangeProgress& progress = nullptr);

// The key dictd orders and searches headwords by: letters, digits and blanks
// of the UTF-8 text, lower-cased.
std::string DictdKey(std::string_view headword);
