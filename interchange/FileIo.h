// Files of the interchange formats: read whole, written all together. A set
// of output files appears only when every one of them has been written:
// each goes to a temporary name first, and they are renamed at the end, so
// a failure leaves nothing behind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The file's bytes; EExchange "<path>: <system's reason>" when it cannot be
// read.
std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);

class TOutputFiles {
 public:
  TOutputFiles() = default;
  ~TOutputFiles();
  TOutputFiles(const TOutputFiles&) = delete;
  TOutputFiles& operator=(const TOutputFiles&) = delete;

  // Writes `bytes` to a temporary file beside `path`.
  void Add(const std::string& path, std::string_view bytes);
  // Renames every temporary file to its name.
  void Commit();

 private:
  std::vector<std::pair<std::string, std::string>> files_;  // temporary, final
};

// Position of the first byte that is not part of well-formed UTF-8, or npos.
size_t BadUtf8At(std::string_view text);
// Appends the UTF-8 of a code point; one that is none (0, a surrogate, past
// U+10FFFF) becomes U+FFFD.
void AppendUtf8(std::string& out, uint32_t cp);
