// Shared by the source fuzz targets: a body that the parser gives must be in
// the form the service stores. Only the form counts here, not whether a
// language's code page holds a character: that is what CheckBodyForm checks.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dictionary/BodyCodec.h"
#include "platform/SysUtils.h"

inline void CheckStoredForm(const std::u16string& body) {
  try {
    CheckBodyForm(body);
  } catch (const EBodyError& e) {
    fprintf(stderr, "the service would refuse the body %s: %s\n", WideToUtf8(body).c_str(),
            e.what());
    abort();
  }
}
