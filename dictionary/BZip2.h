// Compression of stored entry bodies: bzip2 streams through libbz2.
//
// CompressBuf / DecompressBuf keep the shape of the outside library's two
// calls (input address and length in, output address and length out), but
// the output is owned by a TBZip2Buffer that frees it safely. The string
// wrappers are what the dictionary reader and compiler call.
//
// Expansion is capped: a compressed body comes from a dictionary file that may
// have been made anywhere, and a few kilobytes of bzip2 can expand to
// gigabytes. The caller names the cap; the dictionary reader passes the
// longest body the encoder writes (kMaxStoredBody), so nothing this program
// stored is refused.
#pragma once

#include <cstddef>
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
  const char* Data() const { return data_.data(); }
  size_t Size() const { return data_.size(); }

 private:
  friend void CompressBuf(const void*, size_t, TBZip2Buffer&);
  friend void DecompressBuf(const void*, size_t, TBZip2Buffer&, size_t);
  friend std::string CompressString(std::string_view);
  friend std::string DecompressString(std::string_view, size_t);
  std::string data_;
};

// Compresses `inLen` bytes at `in` into `out` (replacing its contents).
void CompressBuf(const void* in, size_t inLen, TBZip2Buffer& out);
// Expands one complete bzip2 stream; throws ECompressError for corrupt,
// truncated or trailing data and for a stream that expands to more than
// `maxSize` bytes.
void DecompressBuf(const void* in, size_t inLen, TBZip2Buffer& out, size_t maxSize);

// The compressed form of the bytes; empty for empty input.
std::string CompressString(std::string_view s);
// The expansion of the bytes, at most `maxSize` of them; empty for empty
// input. Throws ECompressError.
std::string DecompressString(std::string_view s, size_t maxSize);
