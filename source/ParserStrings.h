// The messages of the source-language parsers and the entry renderer, kept in
// one place and used verbatim.
#pragma once

namespace parser_strings {

inline constexpr const char* kLexemeTooLarge = "Lexeme too large. May be error.";
inline constexpr const char* kUnknownTag = "Unknown Tag.";
inline constexpr const char* kInvalidTag = "Invalid Tag.";
inline constexpr const char* kTagAbsent = "Tag Absent.";
// The %s takes the spelling of the unfinished tag.
inline constexpr const char* kTagNotFinished = "Tag %s not finished.";
inline constexpr const char* kTagNotAvailable = "This Tag not available here.";
inline constexpr const char* kTextNotAvailable = "Text not available here.";
inline constexpr const char* kOnlyOneChar = "Only one char available here.";
inline constexpr const char* kNotValidInteger = "'%s' is not a valid integer value";
// Values are accepted only in the range 0..255; the %s takes the rejected text.
inline constexpr const char* kNumberOutOfRange = "'%s' is not a number from 0 to 255";
inline constexpr const char* kLineBreakNotAvailable = "Line break not available here.";
// %04X prints the code unit as at least four upper-case hex digits. For example, 0xE9 gives
// "U+00E9".
inline constexpr const char* kCharNotAvailable = "Character U+%04X not available here.";
// TParser::Parse uses this to wrap another message with a one-based row and column, separated by
// CRLF.
inline constexpr const char* kPositioned = "%s\r\nRow: %d  Col: %d\r\n";
inline constexpr const char* kSourceTooLarge = "Source file is too large: %s";
inline constexpr const char* kUnexpectedLexeme = "Unexpected lexeme";

}  // namespace parser_strings
