// Opens a container file made of arbitrary bytes and reads every entry; a
// file that opens is then changed (an entry written past a page, truncated,
// erased) so that page allocation runs on whatever structure was accepted.
// A refused file must fail with a clear error and be left as it was.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "container/OneFile.h"
#include "platform/Messages.h"
#include "platform/SysUtils.h"
#include "tests/support/RuntimeFolder.h"

namespace {

std::string folder;

void RemoveFolders() {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

std::string MakeFolder(const char* name) {
  std::string pattern = (std::filesystem::temp_directory_path() / name).string();
  if (mkdtemp(pattern.data()) == nullptr) abort();
  return pattern;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder = MakeFolder("container-fuzz-XXXXXX");
  // Removed when the fuzzer's process ends.
  static test_support::TRuntimeFolder runtime_folder("container-fuzz-run");
  std::atexit(RemoveFolders);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = folder + "/c.box";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    TEntireDataBase& c = TEntireDataBase::FindContainer(path);
    std::vector<char> buffer(1 << 16);
    for (const std::string& name : c.EntryNames()) {
      const int index = c.OpenEntry(name, onefile::kGenericRead, onefile::kAttrNormal);
      if (index < 1) abort();
      const int32_t length = c.EntryLength(index);
      int32_t total = 0, got;
      while ((got = c.ReadEntry(index, buffer.data(), static_cast<int32_t>(buffer.size()))) > 0)
        total += got;
      if (got < 0 || total != length) abort();
      c.CloseEntry(index);
    }
    const int w = c.CreateEntry("fuzz-entry", onefile::kGenericWrite, onefile::kAttrNormal);
    if (w < 1) abort();
    std::string bytes(5000, 'f');
    if (c.WriteEntry(w, bytes.data(), 5000) != 5000) abort();
    if (c.SeekEntry(w, 100, 0) != 100) abort();
    c.TruncateEntry(w);
    c.CloseEntry(w);
    if (!c.EraseEntry("fuzz-entry")) abort();
  } catch (const Exception&) {
    // Refused: a clear error, and the file as it was.
    std::ifstream in(path, std::ios::binary);
    const std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (back.size() != size || (size > 0 && memcmp(back.data(), data, size) != 0)) abort();
  }
  BaseList().Clear();
  int exit_code;
  ProcessPending(exit_code);
  return 0;
}
