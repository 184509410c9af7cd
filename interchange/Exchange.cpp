// Helpers shared by the formats.
#include "interchange/Exchange.h"

#include "platform/SysUtils.h"

void ReportStep(const TExchangeProgress& progress, int64_t position, int64_t total) {
  // Reports only at multiples of 1024 and at the end: 2048 and total are reported, 2049 is not. A
  // missing progress costs nothing.
  if (!progress || ((position & 1023) != 0 && position != total)) return;
  bool stop = false;
  progress(position, total, stop);
  if (stop) throw EAbort();
}

// On an unknown name, format is left unchanged.
bool ParseFormatName(const std::string& name, TExchangeFormat& format) {
  if (name == "stardict") {
    format = TExchangeFormat::StarDict;
  } else if (name == "dictd") {
    format = TExchangeFormat::Dictd;
  } else if (name == "tab") {
    format = TExchangeFormat::Tab;
  } else {
    return false;
  }
  return true;
}
