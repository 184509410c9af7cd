// The file parser on arbitrary bytes: EParser or a conversion error of a
// hostile language id, never a crash; every entry it reports has a body in
// the form the service stores, and renders.
#include <sys/mman.h>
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

// The source file: an in-memory file of this process, rewritten for each
// input and opened by the parser under its /proc name, so that nothing is
// left on disk.
class TMemFile {
 public:
  TMemFile() : fd_(memfd_create("source_file_fuzz", MFD_CLOEXEC)) {
    if (fd_ < 0) abort();
  }
  void Write(const uint8_t* data, size_t size) {
    if (ftruncate(fd_, 0) != 0) abort();
    for (size_t done = 0; done < size;) {
      const ssize_t n = pwrite(fd_, data + done, size - done, off_t(done));
      if (n <= 0) abort();
      done += size_t(n);
    }
  }
  std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TMemFile file;
  static const std::string name = file.Path();
  file.Write(data, size);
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
