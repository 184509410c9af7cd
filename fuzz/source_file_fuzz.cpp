// The file parser on arbitrary bytes: EParser or a conversion error of a
// hostile language id, never a crash; every entry it reports has a body in
// the form the service stores, and renders.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/body_form_check.h"
#include "source/EntryFormat.h"
#include "source/Parser.h"

namespace {

struct TRender {
  void Entry(const std::u16string& title, const std::u16string& body) {
    CheckStoredForm(body);
    const TRenderFont font{"Arial", 10};
    RenderEntry(title, font, body, font);
  }
};

std::string tempName() {
  const char* dir = getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/source_file_fuzz_" + std::to_string(getpid()) + ".qds";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string name = tempName();
  FILE* f = fopen(name.c_str(), "wb");
  if (!f) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);
  TRender render;
  try {
    TFileParser parser(name);
    parser.OnEntry() = TEntryEvent::Of<&TRender::Entry>(&render);
    parser.Parse();
  } catch (const EParser&) {
  } catch (const Exception& e) {
    // Only the conversion errors of a language the header names.
    if (std::string(e.what()).rfind("Cannot convert Locale", 0) != 0) {
      fprintf(stderr, "unexpected error: %s\n", e.what());
      abort();
    }
  }
  return 0;
}
