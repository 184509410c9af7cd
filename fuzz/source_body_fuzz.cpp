// The entry parser on arbitrary text. A parse either fails with EParser or
// gives a body in the form the service stores, that renders in both views,
// and whose source view parses to a body that is stable from then on (the
// first round may only canonicalise: characters no code page holds, phonetic
// symbols drawn alike).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/body_form_check.h"
#include "source/EntryFormat.h"
#include "source/Parser.h"
#include "source/tests/RtfText.h"

namespace {

const int32_t kLanguages[] = {1033, 1049, 1032, 1045, 1041, 1025};

std::u16string parseWide(int32_t title, const std::u16string& text, int32_t body) {
  TBodyParser parser(title, text, body);
  parser.Parse();
  return parser.Value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t title = kLanguages[data[0] % 6];
  const int32_t bodyLang = kLanguages[(data[0] / 6) % 6];
  const bool wide = data[1] & 1;
  data += 2;
  size -= 2;
  std::u16string body;
  try {
    if (wide) {
      std::u16string text(size / 2, u'\0');
      for (size_t i = 0; i < text.size(); ++i)
        text[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
      body = parseWide(title, text, bodyLang);
    } else {
      TBodyParser parser(title, std::string(reinterpret_cast<const char*>(data), size), bodyLang);
      parser.Parse();
      body = parser.Value();
    }
  } catch (const EParser&) {
    return 0;
  }
  CheckStoredForm(body);
  const TRenderFont font{"Arial", 10};
  RenderEntry(u"title", font, body, font);
  try {
    const std::u16string once = parseWide(title, RtfToText(ShowSource(body, font, true)), bodyLang);
    const std::u16string twice =
        parseWide(title, RtfToText(ShowSource(once, font, false)), bodyLang);
    if (once != twice) {
      fprintf(stderr, "source view does not read back\n");
      abort();
    }
  } catch (const EParser& e) {
    fprintf(stderr, "source view does not parse: %s\n", e.what());
    abort();
  }
  return 0;
}
