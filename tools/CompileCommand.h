// The compile command without its windows: a dictionary source file becomes a
// compiled dictionary of the service's folder. The first pass checks the
// syntax and reads the header; a missing dictionary is created; the names are
// set; the second pass sends every entry inside one update bracket, at whose
// end the service rebuilds the dictionary.
#pragma once

#include <cstdint>
#include <string>

#include "client/BaseClientUnit.h"

// What the command shows while it works (the progress window's part).
class TCompileProgress {
 public:
  virtual ~TCompileProgress() = default;
  virtual void Show(const std::string& caption) = 0;
  virtual void Info(const std::string& line) = 0;
  // Position of the current step; setting abort stops the command.
  virtual void Step(int32_t position, int32_t total, bool& abort) = 0;
  virtual void Hide() = 0;
};

// The dictionary file name for a source: the header's file name (system code
// page) trimmed of blanks and controls, else the source's file name without
// folder; its extension replaced by ".dic".
std::u16string CompiledFileName(const std::string& headerFileName, const std::string& sourcePath);
// The name with its extension replaced by ".dic" (added when there is none).
std::u16string WithDicExtension(std::u16string name);

// Compiles `sourcePath` through `vocabMan`. `fileName`, when not empty,
// replaces the name the header gives (its extension becomes ".dic"). Raises
// EParser for source errors, the language messages, ERemote for errors of the
// service, and EAbort when the progress asked to stop.
void CompileSource(TVocabMan& vocabMan, const std::string& sourcePath,
                   const std::u16string& fileName, TCompileProgress& progress);
