// The error log (see ErrorLog.h). The log is rewritten into "Errors.tmp",
// which then replaces "Errors.log" in one rename, so a failure on the way
// leaves the old log as it was.
#include "service/ErrorLog.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/SysUtils.h"

namespace {

constexpr char kLogName[] = "Errors.log";
constexpr char kWorkName[] = "Errors.tmp";
constexpr char kSeparator[] = " - ";
constexpr double kKeepDays = 7.0;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using TFile = std::unique_ptr<FILE, FileCloser>;

// Copies the entries of the old log that are not older than `limit`.
bool CopyRecentLines(FILE* from, FILE* to, TDateTime limit) {
  std::string line;
  int c;
  bool ok = true;
  auto flush_line = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t p = line.find(kSeparator);
    TDateTime when;
    if (p != std::string::npos && TextToDateTime(std::string_view(line).substr(0, p), when) &&
        when >= limit) {
      line += "\r\n";
      ok = ok && std::fwrite(line.data(), 1, line.size(), to) == line.size();
    }
    line.clear();
  };
  while ((c = std::getc(from)) != EOF) {
    if (c == '\n')
      flush_line();
    else
      line += static_cast<char>(c);
  }
  if (!line.empty()) flush_line();
  return ok && !std::ferror(from);
}

}  // namespace

void LogError(std::string_view message, const std::string& folder) noexcept {
  try {
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    const std::string log_path = prefix + kLogName, work_path = prefix + kWorkName;
    TFile work(std::fopen(work_path.c_str(), "wb"));
    if (!work) return;
    bool ok = true;
    try {
      const TDateTime now = Now();
      if (TFile old{std::fopen(log_path.c_str(), "rb")})
        ok = CopyRecentLines(old.get(), work.get(), now - kKeepDays);
      else if (errno != ENOENT)
        ok = false;  // an unreadable log is kept, not replaced
      std::string line = DateTimeToText(now) + kSeparator + std::string(message) + "\r\n";
      ok = ok && std::fwrite(line.data(), 1, line.size(), work.get()) == line.size();
    } catch (...) {
      ok = false;
    }
    ok = std::fclose(work.release()) == 0 && ok;
    if (!ok || std::rename(work_path.c_str(), log_path.c_str()) != 0)
      std::remove(work_path.c_str());
  } catch (...) {
    // Logging must never fail its caller.
  }
}
