// Runtime basics shared by every library of both programs: the exception
// hierarchy, a file descriptor that closes itself, a printf-style Format,
// UTF-8 <-> UTF-16 conversion and the
// date-time helpers. It sits at the bottom of the dependency graph and links
// nothing but ICU's common library.
#pragma once

#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

// Owns a file descriptor: closes it at the end unless Release hands it over.
class TFd {
 public:
  explicit TFd(int fd = -1) : fd_(fd) {}
  ~TFd() { Reset(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Base of every exception the system raises. The message is UTF-8; the help
// context travels with it (across the link it is the error code).
class Exception : public std::exception {
 public:
  explicit Exception(std::string message, int help_context = 0)
      : message_(std::move(message)), HelpContext(help_context) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }

 private:
  std::string message_;

 public:
  int HelpContext;
};

// The silent abort: top-level error reports ignore it.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
  explicit EAbort(std::string message, int help_context = 0)
      : Exception(std::move(message), help_context) {}
};

// A failed system call: "System Error.  Code: %d.\n%s".
class EOSError : public Exception {
 public:
  EOSError(int code, std::string message) : Exception(std::move(message)), ErrorCode(code) {}
  int ErrorCode;
};

// Raises EOSError for `code` (an errno value) with the system's text for it.
[[noreturn]] void RaiseOSError(int code);
// Raises EOSError for the current errno.
[[noreturn]] void RaiseLastOSError();
// The text "System Error.  Code: %d.\n%s" for an errno value.
std::string SysErrorText(int code);
// The system's text for an error number alone (what strerror gives, safe with
// threads).
std::string ErrorText(int code);

// printf-style formatting into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* fmt, va_list args);

// UTF-8 <-> UTF-16. Ill-formed input is replaced by U+FFFD, never rejected.
// A text whose result would pass 2^31 - 1 units raises Exception.
std::u16string Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::u16string_view text);

// Date-time: days since 1899-12-30, the fraction is the time of day (local time).
using TDateTime = double;
TDateTime Now();
TDateTime UnixToDateTime(int64_t unix_seconds);  // local time
int64_t DateTimeToUnix(TDateTime value);         // local time
// "YYYY-MM-DD hh:mm:ss", locale-independent.
std::string DateTimeToText(TDateTime value);
// Parses the form above; returns false on anything else.
bool TextToDateTime(std::string_view text, TDateTime& value);
