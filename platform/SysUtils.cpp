// Runtime basics: see SysUtils.h.
#include "platform/SysUtils.h"

#include <unicode/ustring.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

// The GNU strerror_r used here returns a pointer either into buf or to a fixed system text, and
// the result is copied into the string before buf goes out of scope.
std::string ErrorText(int code) {
  char buf[256];
  return strerror_r(code, buf, sizeof buf);
}

std::string SysErrorText(int code) {
  return Format("System Error.  Code: %d.\n%s", code, ErrorText(code).c_str());
}

void RaiseOSError(int code) { throw EOSError(code, SysErrorText(code)); }

void RaiseLastOSError() { RaiseOSError(errno); }

// Formats into a 256-byte stack buffer first and formats a second time only for longer results.
// The first pass works on a copy of args, because a va_list cannot be read twice.
std::string FormatV(const char* fmt, va_list args) {
  va_list copy;
  va_copy(copy, args);
  char small[256];
  int n = vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  // A negative count means vsnprintf failed, which yields an empty string.
  if (n < 0) return std::string();
  // The count excludes the terminator, so 255 characters still fit in small, while 256 need the
  // second pass. For example, a 300-character result reports n = 300 here and is then written into
  // a 300-character string.
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, n);
  std::string out(static_cast<size_t>(n), '\0');
  // The size passed is out.size() + 1 so that the terminator lands on the string's own trailing
  // zero and no character is lost.
  vsnprintf(out.data(), out.size() + 1, fmt, args);
  return out;
}

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = FormatV(fmt, args);
  va_end(args);
  return out;
}

namespace {
// ICU counts in 32 bits: a text whose result could pass that is refused
// rather than cut or emptied.
[[noreturn]] void RaiseTooLong(size_t units) {
  throw Exception(Format("Text of %zu units is too long to convert", units));
}
}  // namespace

std::u16string Utf8ToWide(std::string_view text) {
  if (text.empty()) return std::u16string();
  if (text.size() > static_cast<size_t>(INT32_MAX)) RaiseTooLong(text.size());
  // UTF-16 never needs more units than the UTF-8 input has bytes, so text.size() is room enough.
  std::u16string out(text.size(), u'\0');
  int32_t len = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &len,
                       text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return std::u16string();
  out.resize(static_cast<size_t>(len));
  return out;
}

std::string WideToUtf8(std::u16string_view text) {
  if (text.empty()) return std::string();
  if (text.size() > static_cast<size_t>(INT32_MAX / 3)) RaiseTooLong(text.size());
  std::string out(text.size() * 3, '\0');
  int32_t len = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len,
                     reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                     0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return std::string();
  out.resize(static_cast<size_t>(len));
  return out;
}

namespace {
// 1970-01-01 is day 25569 of the date-time scale.
constexpr double kUnixEpochDay = 25569.0;

// Days from the civil date (proleptic Gregorian) to 1970-01-01.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March so that the leap day falls last. Traced for 1970-01-01: y = 1969, era
  // = 4, yoe = 369, doy = 306 and doe = 135080, so 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Rounds toward minus infinity so that years before 0 land in the right 400-year era.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
}  // namespace

TDateTime UnixToDateTime(int64_t unix_seconds) {
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm tm {};
  localtime_r(&t, &tm);
  int64_t days = DaysFromCivil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                               static_cast<unsigned>(tm.tm_mday));
  double secs = tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec;
  // The local wall-clock time is stored, so local noon on 1970-01-01 gives 25569.5.
  return kUnixEpochDay + static_cast<double>(days) + secs / 86400.0;
}

int64_t DateTimeToUnix(TDateTime value) {
  double day = std::floor(value);
  // A fraction that rounds up to 86400 seconds gives hour 24, which mktime carries into the next
  // day.
  int64_t secs = static_cast<int64_t>(std::llround((value - day) * 86400.0));
  int64_t days = static_cast<int64_t>(day - kUnixEpochDay);
  // Civil date from days, then back through mktime for the local offset.
  int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // The year was counted from March, so January and February belong to the following civil year.
  int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
  struct tm tm {};
  tm.tm_year = static_cast<int>(y - 1900);
  tm.tm_mon = static_cast<int>(m) - 1;
  tm.tm_mday = static_cast<int>(d);
  tm.tm_hour = static_cast<int>(secs / 3600);
  tm.tm_min = static_cast<int>(secs / 60 % 60);
  tm.tm_sec = static_cast<int>(secs % 60);
  // Lets mktime decide whether daylight saving applies to that local time.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

TDateTime Now() { return UnixToDateTime(static_cast<int64_t>(time(nullptr))); }

std::string DateTimeToText(TDateTime value) {
  time_t t = static_cast<time_t>(DateTimeToUnix(value));
  struct tm tm {};
  localtime_r(&t, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

bool TextToDateTime(std::string_view text, TDateTime& value) {
  if (text.size() != 19) return false;
  static const char kShape[] = "dddd-dd-dd dd:dd:dd";
  for (size_t i = 0; i < 19; ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
  }
  auto num = [&](size_t at, size_t len) {
    int v = 0;
    for (size_t i = at; i < at + len; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  int y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2), s = num(17, 2);
  // Only the ranges of the fields are checked; day 31 passes for every month.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return false;
  int64_t days = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  // No offset is applied, because the text is already local time, the same scale that
  // UnixToDateTime stores.
  value = kUnixEpochDay + static_cast<double>(days) + (h * 3600.0 + mi * 60.0 + s) / 86400.0;
  return true;
}
