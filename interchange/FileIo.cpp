// Whole-file reads and all-or-nothing writes.
#include "interchange/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "interchange/ExchangeError.h"

namespace {

// Reads errno at once, before another call can change it.
[[noreturn]] void raiseErrno(const std::string& path) { RaiseIn(path, ErrorText(errno)); }

}  // namespace

std::string ReadFileBytes(const std::string& path) {
  TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) raiseErrno(path);
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) raiseErrno(path);
  if (S_ISDIR(st.st_mode)) RaiseIn(path, "is a folder");
  std::string out;
  // Only a regular file's size is known in advance; pipes and devices are read without a
  // reservation.
  if (S_ISREG(st.st_mode)) out.reserve(size_t(st.st_size));
  char buffer[65536];
  for (;;) {
    // Reads until end of file, retrying a read cut short by a signal.
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      raiseErrno(path);
    }
    if (n == 0) break;
    out.append(buffer, size_t(n));
  }
  return out;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // Folders and other non-regular files count as absent, so a folder of that name is passed over
  // when choosing between .dict.dz and .dict.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Temporaries still listed were never committed, so they are removed; after Commit the list is
// empty.
TOutputFiles::~TOutputFiles() {
  for (const auto& file : files_) ::unlink(file.first.c_str());
}

void TOutputFiles::Add(const std::string& path, std::string_view bytes) {
  // The temporary sits next to its target, so the rename in Commit stays within one filesystem.
  std::string temp = path + ".XXXXXX";
  TFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.Get() < 0) raiseErrno(path);
  // Registered before any write, so if a write fails the destructor still removes the temporary.
  files_.emplace_back(temp, path);
  ::fchmod(fd.Get(), 0644);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.Get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      raiseErrno(path);
    }
    done += size_t(n);
  }
  // The data reaches the disk before any rename can make it visible under the final name.
  if (::fsync(fd.Get()) != 0) raiseErrno(path);
  // close can report a late write error, so its result is checked too.
  if (::close(fd.Release()) != 0) raiseErrno(path);
}

void TOutputFiles::Commit() {
  // Renames in the order the files were added; if one rename fails, the temporaries not yet
  // renamed are removed by the destructor.
  for (const auto& file : files_) {
    if (::rename(file.first.c_str(), file.second.c_str()) != 0) raiseErrno(file.second);
  }
  files_.clear();
}

// Returns the offset of the lead byte of the first invalid sequence, or npos. It rejects stray
// continuation bytes, the leads C0, C1 and F5 up, truncated sequences, overlong forms, surrogates
// and code points past U+10FFFF. For "a\xC3(" it returns 1.
size_t BadUtf8At(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return i;
    }
    if (i + len > n) return i;
    for (size_t k = 1; k < len; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong two-byte forms are already excluded by the C2 lower bound on lead bytes.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return i;
    }
    i += len;
  }
  return std::string_view::npos;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  // Zero, surrogates and values past U+10FFFF become U+FFFD, so the output is always valid UTF-8
  // with no NUL bytes. U+20AC, for example, gives E2 82 AC.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}
