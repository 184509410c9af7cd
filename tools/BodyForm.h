// Entry bodies in the wide lexeme form, taken apart for the command-line
// front end: a checked split into items, a plain readable rendering for the
// terminal, and the tagged source text that the file parser reads back to the
// same body (what `scrivano-cli dump` writes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SysUtils.h"
#include "source/SourceWriter.h"  // EscapeSourceText, which the writers use

// A body that is not in the wide lexeme form, or one whose source text cannot
// be written so that it parses back to the same body.
class EBodyForm : public Exception {
 public:
  using Exception::Exception;
};

// One item of a body: a text run (Kind 0) or an element (Kind = its marker
// code). Text holds the run, the element's content, or for rom, dot and
// bracket the one value code unit. Children holds the items of a sample.
struct TBodyItem {
  char16_t Kind = 0;
  std::u16string Text;
  std::vector<TBodyItem> Children;
};

// Splits a body; throws EBodyForm for a marker where none may stand, an
// element that is not closed, or a control character outside the form.
std::vector<TBodyItem> SplitBody(std::u16string_view body);

// The body as readable text (UTF-16): sense numbers and samples start new
// lines, labels and text are separated by blanks as in the formatted view.
std::u16string BodyToPlainText(std::u16string_view body);

// Languages and tag spelling used when writing source text.
struct TSourceStyle {
  uint32_t TitleLocale = 1033;
  uint32_t BodyLocale = 1033;
  bool FullTags = true;
};

// The source text (bytes in the code pages the parser expects) of a title
// and of a body, without the "<title>" / "<body>" tags. Throws EBodyForm
// naming the character when something cannot be written losslessly.
std::string TitleToSource(const TSourceStyle& style, std::u16string_view title);
std::string BodyToSource(const TSourceStyle& style, std::u16string_view body);
// The same, appended to `out`; when they throw, `out` is as it was.
void AppendTitleSource(const TSourceStyle& style, std::u16string_view title, std::string& out);
void AppendBodySource(const TSourceStyle& style, std::u16string_view body, std::string& out);
// One entry as a source file holds it (what `scrivano-cli dump` writes for
// each): "<entry><title>", the title, "</title>", CR LF, "<body>", the body,
// "</body></entry>", CR LF, the entry's own tags always in full. Appended to
// `out`; when it throws EBodyForm, `out` is as it was.
void AppendEntrySource(const TSourceStyle& style, std::u16string_view title,
                       std::u16string_view body, std::string& out);

// A header text (name, description, file name) as bytes of the system code
// page, escaped for the source language. Characters the code page lacks
// become '?' and clear *lossless; controls become blanks.
std::string HeaderTextToSource(std::u16string_view text, bool* lossless);

// What the head of a source file tells of its dictionary.
struct TSourceHeader {
  std::u16string FileName, Name, ShortName, Description;
  int32_t TitleLocale = 0, BodyLocale = 0;
  bool Protected = false, Compressed = false;
};
// Appends "<dictionary>", the <info> block of `header` and "<data>" to `out`.
// False when the names lost characters that the system code page lacks.
bool WriteSourceHeader(const TSourceHeader& header, std::string& out);
