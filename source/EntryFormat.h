// The RTF builder of the editor's two entry views. The formatted view shows the
// title in bold and the typed elements of a body (the wide lexeme form) as
// coloured, italic or bracketed text, sense numbers starting new paragraphs;
// the source view (ShowSource) shows the same body as tagged
// source text. Both come from RenderRtf with different format tables. The
// builder returns the RTF document; loading it into a rich edit belongs to
// the editor's controls.
#pragma once

#include <array>
#include <string>

// A font of a view: face name and size in points.
struct TRenderFont {
  std::string Name;
  int Size = 10;
};

// Format strings by element kind: 0 title, 1 rom, 2 dot, 3 bracket, 4 letter,
// 5 gender, 6 gram, 7 specgram, 8 subject, 9 ref, 10 the whole body,
// 11 sample, 12 phonetic, 13 a line break inside text, 14 titlelang.
// "%s" takes a value, "%d" a number, "%%" is a percent sign.
using TFormatTable = std::array<std::string, 15>;
// Paragraph styles 0 and 1.
using TParagraphStyles = std::array<std::string, 2>;

extern const TFormatTable EntryFormats;
extern const TParagraphStyles EntryStyles;
extern const TFormatTable SourceTemplates;
extern const TParagraphStyles SourceStyles;
// The document around the font table, the title paragraph and the body
// paragraph (three "%s"), with the colour table of the views.
extern const std::string RtfTemplate;

// How text is written. In the source view, text characters that the source
// language reads as markup (\ and <) and blanks it would fold or trim are
// written as escapes, and a rom value 0 as its table spelling, so that the
// shown source parses back to the body.
enum class TRenderView { Formatted, Source };

// The RTF document of a title and a body. A body that ends inside an element
// is rendered as far as it goes. Raises a plain Exception
// "Unexpected lexeme: <code>" for a marker that has no renderer at its place.
std::string RenderRtf(const std::u16string& title, const TRenderFont& titleFont,
                      const std::u16string& body, const TRenderFont& bodyFont,
                      const TFormatTable& formats, const TParagraphStyles& styles,
                      TRenderView view = TRenderView::Formatted);

// The formatted view.
std::string RenderEntry(const std::u16string& title, const TRenderFont& titleFont,
                        const std::u16string& body, const TRenderFont& bodyFont);

// The source view of a body: the RTF document that shows it as tagged source
// text, in full or short tag spellings. Text characters that the source
// language gives a meaning (\ and <, and blanks that it would fold away) appear
// escaped, so the shown source parses back to the same body.
std::string ShowSource(const std::u16string& body, const TRenderFont& font, bool fullTags);
