// The renderer on arbitrary bodies: a document, or its own "Unexpected
// lexeme" error; never a crash or a read past the end of the body.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "source/CharStream.h"
#include "source/EntryFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string units(size / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) units[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
  // The first unit splits the title from the body.
  const size_t split = units.empty() ? 0 : units[0] % (units.size());
  const std::u16string title = units.substr(units.empty() ? 0 : 1, split);
  const std::u16string body = units.substr(std::min(units.size(), split + 1));
  const TRenderFont font{"Arial", 10};
  for (int view = 0; view < 3; ++view) {
    try {
      if (view == 0)
        RenderEntry(title, font, body, font);
      else
        ShowSource(body, font, view == 1);
    } catch (const EParser&) {
      abort();
    } catch (const Exception& e) {
      if (std::string(e.what()).rfind("Unexpected lexeme: ", 0) != 0) {
        fprintf(stderr, "unexpected error: %s\n", e.what());
        abort();
      }
    }
  }
  return 0;
}
