// The error of the interchange readers and writers. Its message names the
// file and, for malformed data, the byte offset where the reader found it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/SysUtils.h"

class EExchange : public Exception {
 public:
  using Exception::Exception;
};

// "<file>: offset <n>: <what>"
[[noreturn]] void RaiseAt(const std::string& file, uint64_t offset, const std::string& what);
// "<file>: <what>"
[[noreturn]] void RaiseIn(const std::string& file, const std::string& what);
