// The compile command without its windows, shared by the editor and
// scrivano-cli: a dictionary source file becomes a compiled dictionary of the
// service's folder. The first pass checks the syntax and reads the header; a
// missing dictionary is created; the names are set; the second pass sends
// every entry inside one update bracket, at whose end the service rebuilds
// the dictionary. When the process may use more than one CPU, the second
// pass is read a little ahead on a thread of its own, so that the service
// stores one batch while the next is read; the link, the progress and the
// errors stay on the calling thread.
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
  // Asked while the command waits for its source (a pipe that has nothing to
  // read yet): true stops the command.
  virtual bool StopRequested() { return false; }
};

// The source text of a compile, readable twice by name. A regular file (or a
// folder, which the parser refuses) is read where it is. Anything else (a
// pipe, /dev/stdin, a process substitution, a terminal) can be read once
// only and shows no size, so it is read whole first into an unnamed
// temporary file, which goes when this object goes (or the process ends).
// Raises EAbort when `progress` asks to stop while the source is read.
class TSourceText {
 public:
  TSourceText(const std::string& sourcePath, TCompileProgress& progress);
  ~TSourceText();
  TSourceText(const TSourceText&) = delete;
  TSourceText& operator=(const TSourceText&) = delete;
  // The name to read the text by.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int copy_ = -1;
};

// The dictionary file name for a source: the header's file name (system code
// page) trimmed of blanks and controls, else the source's file name without
// folder; its extension replaced by ".dic".
std::u16string CompiledFileName(const std::string& headerFileName, const std::string& sourcePath);
// The name with its extension replaced by ".dic" (added when there is none).
std::u16string WithDicExtension(std::u16string name);

// Compiles `sourcePath` through `vocabMan`. `fileName`, when not empty,
// replaces the name the header gives (its extension becomes ".dic"). A source
// that is not a regular file is read whole first (TSourceText). Raises
// EParser for source errors, the language messages, ERemote for errors of the
// service, and EAbort when the progress asked to stop.
void CompileSource(TVocabMan& vocabMan, const std::string& sourcePath,
                   const std::u16string& fileName, TCompileProgress& progress);
