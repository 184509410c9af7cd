// Compression of stored entry bodies: bzip2 streams through libbz2.
//
// CompressBuf / DecompressBuf keep the shape of the outside library's two
// calls (input address and length in, output address and length out), but
// the output is owned by a TBZip2Buffer that frees it safely. The string
// wrappers are what the dictionary reader and compiler call.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/SysUtils.h"

// A compressed body that does not expand: "Corrupt compressed body: <reason>".
class ECompressError : public Exception {
 public:
  using Exception::Exception;
};

// Output buffer of CompressBuf / DecompressBuf; freed with its owner.
class TBZip2Buffer {
 public:
  const char* Data() const { return data_.get(); }
  size_t Size() const { return size_; }

 private:
  friend void CompressBuf(const void*, size_t, TBZip2Buffer&);
  friend void DecompressBuf(const void*, size_t, TBZip2Buffer&);
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
};

// Compresses `inLen` bytes at `in` into `out` (replacing its contents).
void CompressBuf(const void* in, size_t inLen, TBZip2Buffer& out);
// Expands one complete bzip2 stream; throws ECompressError for corrupt,
// truncated or trailing data.
void DecompressBuf(const void* in, size_t inLen, TBZip2Buffer& out);

// The compressed form of the bytes; empty for empty input.
std::string CompressString(std::string_view s);
// The expansion of the bytes; empty for empty input. Throws ECompressError.
std::string DecompressString(std::string_view s);
