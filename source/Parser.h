// The two parsers of the dictionary source language: TFileParser for a whole
// source file and TBodyParser for the source of one entry body as the user
// types it. Both read a character stream (CharStream.h) with the tag reader
// (SourceTags.h) and the lexeme machines (LexemeMachines.h, internal to
// source/); errors of the source come as EParser (CharStream.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "source/CharStream.h"

struct TParseMachines;

class TParser {
 public:
  virtual ~TParser();
  TParser(const TParser&) = delete;
  TParser& operator=(const TParser&) = delete;
  TParseProgressEvent OnProgress;
  // Runs the parse; errors of the source come as EParser with the position
  // wrapped into the message; file, conversion errors and EAbort pass as they
  // are.
  void Parse();

 protected:
  explicit TParser(std::unique_ptr<TCharStream> stream);
  // The stream, tag reader and machines of this parser (LexemeMachines.h).
  const std::unique_ptr<TParseMachines> Machines;

 private:
  void streamProgress(void* sender, int32_t position, int32_t size, bool& abort);
};

class TFileParser : public TParser {
 public:
  explicit TFileParser(const std::string& fileName);
  // The entry callback of the data machine.
  TEntryEvent& OnEntry();
  // Header values (valid after Parse; empty or 0 when absent).
  const std::string& FileName() const;
  const std::string& Name() const;
  const std::string& ShortName() const;
  const std::string& Description() const;
  int32_t TitleLangId() const;
  int32_t BodyLangId() const;
  bool Protected() const;
  bool Compressed() const;
};

class TBodyParser : public TParser {
 public:
  // The text the user typed (wide, used as it is).
  TBodyParser(int32_t titleLangId, std::u16string text, int32_t bodyLangId);
  // Body source as bytes of the system code page.
  TBodyParser(int32_t titleLangId, std::string text, int32_t bodyLangId);
  // The body form (valid after Parse).
  const std::u16string& Value() const;

 private:
  void build(int32_t titleLangId, int32_t bodyLangId);
};
