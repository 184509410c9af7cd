// Import and export as the editor and scrivano-cli run them: export reads a
// compiled dictionary of the service's folder; import writes a source file
// and, when asked, compiles it through the compile command.
#pragma once

#include <string>
#include <vector>

#include "client/BaseClientUnit.h"
#include "client/CompileCommand.h"
#include "interchange/Export.h"
#include "interchange/Import.h"

// Writes the dictionary `fileName` of the folder `dicFolder` (the service's
// Dic folder, DicFolderBeside) into `folder`, the files named after it;
// returns their paths. The compiled file is read in this process, beside the
// service, as its readers read it: a shared lock keeps a rebuild from
// writing it meanwhile, and a rebuild's replacement leaves this reader on
// the file as it was. Raises EExchange for a name that is not a plain file
// name, the reader's errors for a missing or damaged file, and EAbort when
// the progress asks to stop (nothing is written then).
std::vector<std::string> ExportDictionary(const std::string& dicFolder, const std::string& fileName,
                                          const TExportOptions& options, const std::string& folder,
                                          const TExchangeProgress& progress = nullptr);

// The service's dictionary folder for programs in `exeFolder`.
std::string DicFolderBeside(const std::string& exeFolder);

// ImportDictionary, then, with `compile`, CompileSource of the written file
// with `compileProgress`.
TImportReport ImportAndCompile(TVocabMan* vocabMan, const std::string& input,
                               const std::string& outQds, const TImportOptions& options,
                               const TExchangeProgress& progress,
                               TCompileProgress* compileProgress);

// The report's lines for a person: what was merged or skipped, and every
// entry whose characters were replaced (the first `limit` of them by title).
std::vector<std::string> ImportReportLines(const TImportReport& report, size_t limit = 100);
