// Shared by the source fuzz targets: a body that the parser gives must be in
// the form the service stores. The codec checks it with the characters of its
// text runs replaced by 'a' first, so that only the form counts, not whether a
// language's code page holds a character.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dictionary/BodyCodec.h"
#include "platform/SysUtils.h"

inline void CheckStoredForm(const std::u16string& body) {
  std::u16string plain(body);
  for (size_t i = 0; i < plain.size(); ++i) {
    const char16_t c = plain[i];
    if (c >= lcRom && c <= lcBracket) {
      i += 2;  // the value and the closing code stay
    } else if (c == lcPhonetic) {
      while (++i < plain.size() && plain[i] != lcPhonetic) {
      }
    } else if (c >= 0x80) {
      plain[i] = u'a';
    }
  }
  try {
    WideToStored(1033, 1033, plain);
  } catch (const EBodyError& e) {
    fprintf(stderr, "the service would refuse the body %s: %s\n", WideToUtf8(body).c_str(),
            e.what());
    abort();
  }
}
