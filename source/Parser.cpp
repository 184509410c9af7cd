// The file and body parsers (see Parser.h).
#include "source/Parser.h"

#include "source/LexemeMachines.h"
#include "source/ParserStrings.h"

using namespace parser_strings;

TParser::TParser(std::unique_ptr<TCharStream> stream)
    : Machines(std::make_unique<TParseMachines>(std::move(stream))) {
  // Hooks the stream's progress events to streamProgress, so callers subscribe to the parser's
  // OnProgress and not to the stream's.
  Machines->Stream->OnProgress = TParseProgressEvent::Of<&TParser::streamProgress>(this);
}

TParser::~TParser() = default;

void TParser::streamProgress(void*, int32_t position, int32_t size, bool& abort) {
  // abort is passed by reference, so a handler that sets it is seen by the stream. With no handler
  // the event is dropped and abort stays as the stream left it.
  if (OnProgress) OnProgress(this, position, size, abort);
}

void TParser::Parse() {
  try {
    Machines->Root->Run();
  } catch (const EParser& e) {
    const TCharStream& s = *Machines->Stream;
    // The message gets the one-based position appended through kPositioned. For example, StartRow
    // 0 and StartCol 4 give "Row: 1  Col: 5". The StartRow and StartCol fields keep the zero-based
    // values.
    EParser wrapped(Format(kPositioned, e.Message().c_str(), s.StartRow + 1, s.StartCol + 1));
    wrapped.StartCol = s.StartCol;
    wrapped.StartRow = s.StartRow;
    // Fills the wrapped error's end column and row from the end of the current lexeme.
    Machines->Stream->LexemeEnd(wrapped.EndCol, wrapped.EndRow);
    wrapped.StartPos = s.StartPos;
    wrapped.EndPos = s.Position;
    // Only EParser is caught and rethrown with its position; every other exception leaves Parse
    // unchanged.
    throw wrapped;
  }
}

TFileParser::TFileParser(const std::string& fileName)
    : TParser(std::make_unique<TFileCharStream>(fileName)) {
  TParseMachines& m = *Machines;
  // Each machine row is built over the same stream and the same tag machine. mrFile becomes the
  // root, so Parse reads the whole file.
  for (int row = 0; row < kMachineCount; ++row) m.Set.Create(row, m.Stream.get(), &m.TagMachine);
  m.Root = m.Set.Row(mrFile);
}

// Returns a reference, so a handler can be assigned before Parse runs.
TEntryEvent& TFileParser::OnEntry() { return Machines->Set.RowAs<TDataMachine>(mrData)->OnEntry(); }
const std::string& TFileParser::FileName() const {
  // These getters read what the machines stored while Parse ran.
  return Machines->Set.RowAs<TStringMachine>(mrFileName)->Value();
}
const std::string& TFileParser::Name() const {
  return Machines->Set.RowAs<TStringMachine>(mrName)->Value();
}
const std::string& TFileParser::ShortName() const {
  return Machines->Set.RowAs<TStringMachine>(mrShortName)->Value();
}
const std::string& TFileParser::Description() const {
  return Machines->Set.RowAs<TStringMachine>(mrDescription)->Value();
}
int32_t TFileParser::TitleLangId() const {
  return Machines->Set.RowAs<TNumberMachine>(mrTitleLangId)->Value();
}
int32_t TFileParser::BodyLangId() const {
  return Machines->Set.RowAs<TNumberMachine>(mrBodyLangId)->Value();
}
bool TFileParser::Protected() const {
  return Machines->Set.RowAs<TBooleanMachine>(mrProtected)->Value();
}
bool TFileParser::Compressed() const {
  return Machines->Set.RowAs<TBooleanMachine>(mrCompressed)->Value();
}

TBodyParser::TBodyParser(int32_t titleLangId, std::u16string text, int32_t bodyLangId)
    : TParser(std::make_unique<TStringCharStream>(std::move(text))) {
  build(titleLangId, bodyLangId);
}

TBodyParser::TBodyParser(int32_t titleLangId, std::string text, int32_t bodyLangId)
    : TParser(std::make_unique<TStringCharStream>(std::move(text))) {
  build(titleLangId, bodyLangId);
}

void TBodyParser::build(int32_t titleLangId, int32_t bodyLangId) {
  TParseMachines& m = *Machines;
  // Only the rows from mrTitle through mrSample are built here. The file-level rows are not built.
  // mrBody is built separately with CreateBodyWithoutMachine.
  for (int row = mrTitle; row <= mrSample; ++row) m.Set.Create(row, m.Stream.get(), &m.TagMachine);
  m.Set.Create(mrBody, m.Stream.get(), &m.TagMachine, CreateBodyWithoutMachine);
  // Called after every row exists, since it works on the whole set.
  SetLanguages(m.Set, titleLangId, bodyLangId);
  // The body row is the root, so Parse reads the text as a single body with no file header.
  m.Root = m.Set.Row(mrBody);
}

const std::u16string& TBodyParser::Value() const {
  // Meaningful only after Parse has run.
  return Machines->Set.RowAs<TWideStringMachine>(mrBody)->Value();
}
