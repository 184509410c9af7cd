// Tab files: one entry per line, "title<TAB>body", the body's line breaks
// written as \n and its backslashes as \\ (\t stands for a TAB). Empty lines
// are skipped; a CR before the line's end is dropped.
#pragma once

#include <string>
#include <string_view>

#include "interchange/Exchange.h"

// Reads a tab file; a line without a TAB, an empty title or a bad UTF-8
// sequence raises EExchange with the file, the line and its offset.
TExchangeDictionary ReadTabFile(const std::string& path,
                                const TExchangeProgress& progress = nullptr);
TExchangeDictionary ParseTabFile(const std::string& name, std::string_view bytes);

// Writes `folder`/`base`.txt. Bodies are text.
void WriteTabFile(const TExchangeDictionary& dic, const std::string& folder,
                  const std::string& base, const TExchangeProgress& progress = nullptr);
