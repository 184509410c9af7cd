// Text written as source: the one escaping rule of the source language's text
// pieces, used by the source view of the editor (ShowSource, EntryFormat.h)
// and by `scrivano-cli dump`.
//
// The parser trims the blanks (codes up to 32) at both ends of a text piece,
// folds runs of them into one space and resolves \\ \< \> \_ and \n
// (Unescape, SourceTags.h). So a piece is written with '\' and '<' escaped, a
// line break (CR) as \n, and a blank as \_ when it is the first or the last
// character of the piece or follows a blank or a line break; a blank between
// a character and anything but the end stays a blank. A piece that ends with
// an escaped backslash gets a trailing blank, or the '<' of the tag that
// follows would be read as text. Unescape gives the text back exactly.
#pragma once

#include <string>
#include <string_view>

#include "platform/SysUtils.h"

// Text that source cannot carry: a control character other than CR.
class ESourceText : public Exception {
 public:
  using Exception::Exception;
};

// Bytes of a code page, escaped. Throws ESourceText for bytes below 32 other
// than CR.
std::string EscapeSourceText(std::string_view bytes);
// The same, appended to `out` (what was appended stays there when it throws).
void AppendEscapedSourceText(std::string_view bytes, std::string& out);
// Wide text, escaped; the same rule, unit by unit. Control characters other
// than CR are left as they are (the source view shows what a body holds, even
// what no source gives).
std::u16string EscapeSourceText(std::u16string_view text);
