// Entry bodies between the system's wide lexeme form (BodyCodec.h) and the
// text of the interchange formats (UTF-8).
//
// Out: plain text, laid out as `scrivano-cli lookup` shows an entry, or HTML
// that shows what the formatted view shows: sense numbers in bold, labels in
// italics and colour, references as links (bword://, which StarDict readers
// follow), samples on lines of their own in grey, transcriptions in brackets.
//
// In: plain text keeps its line breaks. HTML maps its common markup to the
// elements of the source language where one exists and to plain text
// otherwise; no markup survives as text:
//   <i>, <em>                      a grammar label (short italic text)
//   <b>1.</b> <b>II</b> <b>2)</b>  numbered senses (dot, rom, bracket);
//   <b>a)</b>                      a lettered sub-sense
//   <ol><li>                       numbered senses (dot)
//   <a href="bword://x">x</a>      a reference
//   <br>, <p>, <div>, <li>, <tr>   line breaks
//   entities (&amp; &#233; &#x3b1; &nbsp; ...) their characters
// Other tags are dropped with their markup; <script> and <style> with their
// content.
#pragma once

#include <string>
#include <string_view>

#include "interchange/Exchange.h"

std::string BodyToText(std::u16string_view body);
std::string BodyToHtml(std::u16string_view body);

// A body in the wide lexeme form from the text of an entry. The text is
// well-formed UTF-8.
std::u16string TextToBody(std::string_view text);
std::u16string HtmlToBody(std::string_view html);
std::u16string ExchangeBody(std::string_view text, TBodyKind kind);

// Plain text escaped for HTML, line breaks as <br>.
std::string TextToHtml(std::string_view text);
// HTML reduced to its text on one line (for a description).
std::string HtmlToPlainLine(std::string_view html);
