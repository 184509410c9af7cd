// The RTF reader of the editor's rich edits. Qt reads no RTF, so the entry
// views load the documents of the entry renderer through this reader: groups,
// the font table with character sets, the colour table, bold, italic, font
// size, colour, paragraphs and left indents, bytes escaped as \'xx decoded in
// the code page of the current font's character set, \uN with its fallback
// characters (\ucN), and the special characters the renderer writes.
//
// What the reader leaves out: styles, tables, pictures, fields, lists and
// every other control word (skipped with its parameter), and destinations
// marked \* (skipped whole). Malformed input (unbalanced braces, truncated
// escapes, huge numbers, stray bytes) is read as far as it makes sense and
// never read past its end.
#pragma once

#include <string_view>

class QTextDocument;

// Left indents (\liN, in twips) become block margins in pixels at this ratio
// (96 pixels per inch, 1440 twips per inch).
constexpr double kTwipsPerPixel = 15.0;

// Replaces the content of `doc` with the text of the RTF document `rtf`.
// Input that does not start with "{" is read as RTF text without the outer
// group; reading ends when the outer group closes.
void LoadRtf(QTextDocument& doc, std::string_view rtf);

// The code page that text in a font of the given RTF character set uses
// (0 and 1 give `ansiCodePage`, the document's \ansicpg, 1252 by default).
int CharsetCodePage(int charset, int ansiCodePage);
