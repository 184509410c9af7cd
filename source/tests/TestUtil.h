// Helpers of the source-language tests: parsing a body and catching its error.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "source/Parser.h"

// Parses an entry source typed in the editor (wide text).
inline std::u16string ParseBody(const std::u16string& text, int32_t title = 1033,
                                int32_t body = 1049) {
  TBodyParser parser(title, text, body);
  parser.Parse();
  return parser.Value();
}

// Runs `work` and returns the EParser it raises; fails the test when it raises none.
inline EParser CatchParser(const std::function<void()>& work) {
  try {
    work();
  } catch (const EParser& e) {
    return e;
  }
  ADD_FAILURE() << "no EParser raised";
  return EParser("");
}

// The message without the position that Parse appends.
inline std::string Bare(const EParser& e) {
  const std::string& m = e.Message();
  size_t at = m.find("\r\nRow: ");
  return at == std::string::npos ? m : m.substr(0, at);
}

inline std::u16string U(const char* utf8) { return Utf8ToWide(utf8); }
