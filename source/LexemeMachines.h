// INTERNAL to source/: the lexeme machines behind the parsers (Parser.h).
// Nothing outside source/ includes this header; it changes with the parsers.
//
// One machine per element kind, each consuming its element up to its closing
// tag (read by TTagMachine, SourceTags.h) and handing nested elements to the
// children allowed there. The machine table says which class reads which tag
// pair; a TMachineSet holds one parser's instances, and TParseMachines is
// what a parser owns: its stream, its tag reader, its set and the machine
// that reads the whole text.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "source/CharStream.h"
#include "source/SourceTags.h"

class TMachineSet;

class TLexemeMachine;
using TMachineArray = std::vector<TLexemeMachine*>;

class TLexemeMachine {
 public:
  TLexemeMachine(uint8_t openTag, uint8_t closeTag, uint8_t id, TCharStream* stream,
                 TTagMachine* tagMachine)
      : stream_(stream),
        tag_machine_(tagMachine),
        id_(id),
        open_tag_(openTag),
        close_tag_(closeTag) {}
  virtual ~TLexemeMachine() = default;
  TLexemeMachine(const TLexemeMachine&) = delete;
  TLexemeMachine& operator=(const TLexemeMachine&) = delete;

  // Consumes the element up to its closing tag; text is ignored.
  virtual void Run();
  // Runs the child machine for a tag; EParser when no child takes it.
  virtual TLexemeMachine* HandleTag(uint8_t tag);
  // Adds a child (not owned); the last one added for a tag is the one that runs.
  void AddMachine(TLexemeMachine* machine) {
    machines_.push_back(machine);
    if (machine->open_tag_ < by_tag_.size() && machines_.size() <= 255)
      by_tag_[machine->open_tag_] = uint8_t(machines_.size());
  }
  // The machine as a TWideStringMachine; nullptr for the others.
  class TWideStringMachine* AsWideString() const {
    return as_wide_;
  }

  uint8_t Id() const { return id_; }
  uint8_t OpenTag() const { return open_tag_; }
  uint8_t CloseTag() const { return close_tag_; }

 protected:
  TCharStream* stream() const { return stream_; }
  TTagMachine* tagMachine() const { return tag_machine_; }
  // Reads up to the closing tag, handing the text before each tag to onText
  // and each tag to HandleTag; EParser when the text ends first.
  template <class OnText>
  void runToClose(OnText onText);
  // The child that reads a tag; EParser when no child takes it.
  TLexemeMachine* childFor(uint8_t tag) const;
  // Set by TWideStringMachine to itself (a field, not a virtual call: the
  // text machines ask it of every child they run).
  TWideStringMachine* as_wide_ = nullptr;

 private:
  TCharStream* const stream_;
  TTagMachine* const tag_machine_;
  TMachineArray machines_;  // not owned
  const uint8_t id_;
  const uint8_t open_tag_;
  const uint8_t close_tag_;
  std::array<uint8_t, 64> by_tag_{};  // open tag -> 1 + index in machines_; 0: scan
};

class TTextMachine : public TLexemeMachine {
 public:
  using TLexemeMachine::TLexemeMachine;
  void Run() override;
  // The text that stands before each tag; by default only blanks are allowed.
  virtual void HandleText(std::u16string_view text);
};

class TNumberMachine : public TTextMachine {
 public:
  using TTextMachine::TTextMachine;
  void HandleText(std::u16string_view text) override;
  int32_t Value() const { return value_; }

 private:
  int32_t value_ = 0;
};

class TBooleanMachine : public TTextMachine {
 public:
  using TTextMachine::TTextMachine;
  void HandleText(std::u16string_view text) override;
  bool Value() const { return value_; }

 private:
  bool value_ = false;
};

// Header strings; they stay in the code page of the file (for wide text, the
// user's default code page).
class TStringMachine : public TTextMachine {
 public:
  using TTextMachine::TTextMachine;
  void Run() override;
  void HandleText(std::u16string_view text) override;
  const std::string& Value() const { return value_; }

 private:
  std::string value_;
};

class TWideStringMachine : public TTextMachine {
 public:
  TWideStringMachine(uint8_t openTag, uint8_t closeTag, uint8_t id, TCharStream* stream,
                     TTagMachine* tagMachine)
      : TTextMachine(openTag, closeTag, id, stream, tagMachine) {
    as_wide_ = this;
  }
  void Run() override;
  TLexemeMachine* HandleTag(uint8_t tag) override;
  void HandleText(std::u16string_view text) override;
  // The value of the last occurrence. REQUIRES: the element is not nested in
  // another text element (there its text goes straight into the outer value).
  const std::u16string& Value() const { return value_; }
  // Empties the value (an entry without a title or body leaves none).
  void ClearValue() { value_.clear(); }
  void SetLanguage(int32_t language) {
    language_ = language;
    code_page_known_ = false;
  }
  int32_t Language() const { return language_; }

 protected:
  // The value as the machines built on this one extend it: this machine's
  // own, or while it runs as a child of a text element, the end of the outer
  // value.
  std::u16string& value() { return *out_; }
  bool ownsValue() const { return out_ == &value_; }
  // Appends a normalised text piece, converting bytes in the code page of
  // the language.
  void appendPiece(std::u16string_view text) {
    // Most pieces between elements are blanks only.
    size_t begin = 0;
    while (begin < text.size() && text[begin] <= 32) ++begin;
    if (begin < text.size()) appendPieceSlow(text.substr(begin));
  }

 private:
  void appendPieceSlow(std::u16string_view text);
  // Looks up the code page of the language and its table, once per language.
  void findCodePage();

  std::u16string value_;
  std::u16string* out_ = &value_;  // where the text goes (see value())
  int32_t language_ = 0;           // 0: the user's default code page
  uint16_t code_page_ = 0;
  std::array<char16_t, 256> code_table_{};  // single-byte pages
  bool code_page_known_ = false;
  std::u16string scratch_;  // appendPiece's work buffer
};

class TIdWideStringMachine : public TWideStringMachine {
 public:
  using TWideStringMachine::TWideStringMachine;
  void Run() override;
};

class TTitleMachine : public TWideStringMachine {
  using TWideStringMachine::TWideStringMachine;
};
class TTitleLangMachine : public TWideStringMachine {
  using TWideStringMachine::TWideStringMachine;
};

class TRomMachine : public TIdWideStringMachine {
 public:
  using TIdWideStringMachine::TIdWideStringMachine;
  void HandleText(std::u16string_view text) override;
};
class TDotMachine : public TIdWideStringMachine {
 public:
  using TIdWideStringMachine::TIdWideStringMachine;
  void HandleText(std::u16string_view text) override;
};
class TBracketMachine : public TIdWideStringMachine {
 public:
  using TIdWideStringMachine::TIdWideStringMachine;
  void HandleText(std::u16string_view text) override;
};
class TLetterMachine : public TIdWideStringMachine {
 public:
  using TIdWideStringMachine::TIdWideStringMachine;
  void HandleText(std::u16string_view text) override;
};
class TGenderMachine : public TIdWideStringMachine {
  using TIdWideStringMachine::TIdWideStringMachine;
};
class TGramMachine : public TIdWideStringMachine {
  using TIdWideStringMachine::TIdWideStringMachine;
};
class TGramSpecMachine : public TIdWideStringMachine {
  using TIdWideStringMachine::TIdWideStringMachine;
};
class TSubjectMachine : public TIdWideStringMachine {
  using TIdWideStringMachine::TIdWideStringMachine;
};
class TRefMachine : public TIdWideStringMachine {
  using TIdWideStringMachine::TIdWideStringMachine;
};
// Phonetic codes; IPA characters in the text (as the source view shows the
// codes) are mapped back to the codes. Codes are 8-bit and on one line: a
// line break, or a character above U+00FF that is not a symbol of the code
// table, is an EParser.
class TPhoneticMachine : public TIdWideStringMachine {
 public:
  using TIdWideStringMachine::TIdWideStringMachine;
  void HandleText(std::u16string_view text) override;
};
// A usage sample: text, titlelang, letter, the labels and references.
class TSampleMachine : public TIdWideStringMachine {
 public:
  TSampleMachine(uint8_t openTag, uint8_t closeTag, uint8_t id, TCharStream* stream,
                 TTagMachine* tagMachine, TMachineSet& set);
};
class TBodyMachine : public TWideStringMachine {
 public:
  TBodyMachine(uint8_t openTag, uint8_t closeTag, uint8_t id, TCharStream* stream,
               TTagMachine* tagMachine, TMachineSet& set);
};
// The body of an entry source: no tags around it; it ends with the text.
class TBodyWithoutMachine : public TBodyMachine {
 public:
  using TBodyMachine::TBodyMachine;
  void Run() override;
};

class TInfoMachine : public TLexemeMachine {
 public:
  TInfoMachine(uint8_t openTag, uint8_t closeTag, uint8_t id, TCharStream* stream,
               TTagMachine* tagMachine, TMachineSet& set);
  void Run() override;

 private:
  TMachineSet& set_;
};
class TEntryMachine : public TLexemeMachine {
 public:
  TEntryMachine(uint8_t openTag, uint8_t closeTag, uint8_t id, TCharStream* stream,
                TTagMachine* tagMachine, TMachineSet& set);
  // Each entry starts with an empty title and body.
  void Run() override;

 private:
  TMachineSet& set_;
};
class TDataMachine : public TLexemeMachine {
 public:
  TDataMachine(uint8_t openTag, uint8_t closeTag, uint8_t id, TCharStream* stream,
               TTagMachine* tagMachine, TMachineSet& set);
  TLexemeMachine* HandleTag(uint8_t tag) override;
  // Called with the title and body of each entry read.
  TEntryEvent& OnEntry() { return on_entry_; }

 private:
  TMachineSet& set_;
  TEntryEvent on_entry_;
};
class TDictionaryMachine : public TLexemeMachine {
 public:
  TDictionaryMachine(uint8_t openTag, uint8_t closeTag, uint8_t id, TCharStream* stream,
                     TTagMachine* tagMachine, TMachineSet& set);
};
class TFileMachine : public TLexemeMachine {
 public:
  TFileMachine(uint8_t openTag, uint8_t closeTag, uint8_t id, TCharStream* stream,
               TTagMachine* tagMachine, TMachineSet& set);
  void Run() override;
};

// ---------------------------------------------------------------------------
// The machine table: 27 rows, children before the rows that contain them.

using TMachineClass = std::unique_ptr<TLexemeMachine> (*)(uint8_t openTag, uint8_t closeTag,
                                                          uint8_t id, TCharStream* stream,
                                                          TTagMachine* tagMachine,
                                                          TMachineSet& set);
struct TMachineRow {
  TMachineClass Class;
  const char* ClassName;
  uint8_t Id;
  uint8_t OpenTag;
  uint8_t CloseTag;
};
inline constexpr int kMachineCount = 27;
extern const std::array<TMachineRow, kMachineCount> MachineTable;

// Row numbers of MachineTable.
enum TMachineRowIndex : int {
  mrFileName = 0,
  mrName = 1,
  mrShortName = 2,
  mrDescription = 3,
  mrTitleLangId = 4,
  mrBodyLangId = 5,
  mrProtected = 6,
  mrCompressed = 7,
  mrInfo = 8,
  mrTitle = 9,
  mrTitleLang = 10,
  mrRom = 11,
  mrDot = 12,
  mrBracket = 13,
  mrLetter = 14,
  mrGender = 15,
  mrGram = 16,
  mrSpecGram = 17,
  mrSubject = 18,
  mrRef = 19,
  mrPhonetic = 20,
  mrSample = 21,
  mrBody = 22,
  mrEntry = 23,
  mrData = 24,
  mrDictionary = 25,
  mrFile = 26,
};

// The machine instances of one parser, one per row of MachineTable (empty for
// rows the parser does not use). Each parser has its own set, so parsers do
// not disturb each other.
class TMachineSet {
 public:
  TLexemeMachine* Row(int row) const { return rows_[size_t(row)].get(); }
  template <class T>
  T* RowAs(int row) const {
    return static_cast<T*>(rows_[size_t(row)].get());
  }
  // Creates row `row` with `cls` (the row's own class unless given).
  TLexemeMachine* Create(int row, TCharStream* stream, TTagMachine* tagMachine,
                         TMachineClass cls = nullptr);

 private:
  std::array<std::unique_ptr<TLexemeMachine>, kMachineCount> rows_;
};

// The class of the body row of a TBodyParser (TBodyWithoutMachine).
std::unique_ptr<TLexemeMachine> CreateBodyWithoutMachine(uint8_t openTag, uint8_t closeTag,
                                                         uint8_t id, TCharStream* stream,
                                                         TTagMachine* tagMachine, TMachineSet& set);

// Title, titlelang and ref get the title language; letter, the labels, sample
// and body the body language. Rows the set does not hold are skipped.
void SetLanguages(TMachineSet& set, int32_t titleLangId, int32_t bodyLangId);

// What a parser runs: the stream it owns, its tag reader, its machine set and
// the machine that reads the whole text (a row of the set).
struct TParseMachines {
  explicit TParseMachines(std::unique_ptr<TCharStream> stream)
      : Stream(std::move(stream)), TagMachine(Stream.get()) {}
  std::unique_ptr<TCharStream> Stream;
  TTagMachine TagMachine;
  TMachineSet Set;
  TLexemeMachine* Root = nullptr;
};
