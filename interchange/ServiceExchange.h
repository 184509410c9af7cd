// Import and export as the editor and scrivano-cli run them: export reads a
// dictionary of the service's folder through the client objects, as every
// other reader of the editor does; import writes a source file and, when
// asked, compiles it through the compile command.
#pragma once

#include <string>
#include <vector>

#include "client/BaseClientUnit.h"
#include "client/CompileCommand.h"
#include "interchange/Export.h"
#include "interchange/Import.h"

// Writes the dictionary `dicFile` (a file of the service's folder) into
// `folder`, the files named after it; returns their paths. Uses a base set of
// its own, released before it returns. Raises EExchange, ERemote for the
// service's errors, EAbort when the progress asks to stop (nothing is
// written then), and an error when the dictionary is rebuilt or renamed
// during the walk.
std::vector<std::string> ExportDictionary(TVocabMan& vocabMan, const std::string& dicFile,
                                          const TExportOptions& options, const std::string& folder,
                                          const TExchangeProgress& progress = nullptr);

// ImportDictionary, then, with `compile`, CompileSource of the written file
// with `compileProgress`.
TImportReport ImportAndCompile(TVocabMan* vocabMan, const std::string& input,
                               const std::string& outQds, const TImportOptions& options,
                               const TExchangeProgress& progress,
                               TCompileProgress* compileProgress);

// The report's lines for a person: what was merged or skipped, and every
// entry whose characters were replaced (the first `limit` of them by title).
std::vector<std::string> ImportReportLines(const TImportReport& report, size_t limit = 100);
