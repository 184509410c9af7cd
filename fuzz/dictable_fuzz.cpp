// The dictionary reader on arbitrary bytes: opened, walked, searched and read.
// Every outcome but a clear error (an Exception) or success is a finding.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "dictionary/DicTable.h"
#include "platform/SysUtils.h"

namespace {

// The input as a file without touching the disk.
class MemFile {
 public:
  MemFile(const uint8_t* data, size_t size) : fd_(memfd_create("dictable_fuzz", MFD_CLOEXEC)) {
    if (fd_ < 0) __builtin_trap();
    for (size_t done = 0; done < size;) {
      const ssize_t n = write(fd_, data + done, size - done);
      if (n <= 0) __builtin_trap();
      done += size_t(n);
    }
  }
  ~MemFile() { close(fd_); }
  std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

void Exercise(TDicTable& table) {
  table.Open();
  table.DicName();
  table.ShortName();
  table.Description();
  table.First();
  // Bounded walks: a damaged count may be large.
  for (int i = 0; i < 3000 && !table.Eof(); ++i) {
    table.Title();
    try {
      table.Body();
    } catch (const Exception&) {
      // A body that does not decode still lets the walk go on.
    }
    table.Next();
  }
  for (int n : {-7, 0, 1, table.Count() / 3, table.Count() - 1, table.Count() + 5}) {
    table.GoTo(n);
    table.Title();
  }
  for (const char16_t* text : {u"", u"a", u"Mm", u"zz", u"\u0416", u"\uFFFF"}) {
    table.Locate(text);
    table.Title();
    table.FindNearest(text);
    table.FindExact(text);
  }
  table.Last();
  for (int i = 0; i < 3000 && !table.Bof(); ++i) table.Prior();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemFile file(data, size);
  TDicTable table;
  table.FileName = file.Path();
  try {
    Exercise(table);
  } catch (const Exception&) {
  }
  return 0;
}
