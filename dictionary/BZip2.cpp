// Compression of stored entry bodies through libbz2: see BZip2.h.
#include "dictionary/BZip2.h"

#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// The smallest block that holds the whole body, at most bzip2's largest: a
// body is a few hundred bytes, and a 900 KB block would cost megabytes of
// set-up on both ends (decompression sizes its tables from the stream).
int BlockSize100kFor(size_t len) {
  return static_cast<int>(std::clamp<size_t>((len + 99999) / 100000, 1, 9));
}

[[noreturn]] void Corrupt(const std::string& reason) {
  throw ECompressError(std::string("Corrupt compressed body: ") + reason);
}

// A decompression stream that is always ended.
class TDecompressStream {
 public:
  TDecompressStream() {
    std::memset(&strm_, 0, sizeof strm_);
    if (BZ2_bzDecompressInit(&strm_, 0, 0) != BZ_OK) {
      throw ECompressError("Cannot start decompression: out of memory");
    }
  }
  ~TDecompressStream() { BZ2_bzDecompressEnd(&strm_); }
  TDecompressStream(const TDecompressStream&) = delete;
  TDecompressStream& operator=(const TDecompressStream&) = delete;
  bz_stream* operator->() { return &strm_; }
  bz_stream* get() { return &strm_; }

 private:
  bz_stream strm_;
};

}  // namespace

void CompressBuf(const void* in, size_t inLen, TBZip2Buffer& out) {
  if (inLen > UINT_MAX / 2) throw ECompressError("Body too long to compress");
  // bzip2's documented worst case: 1% larger plus 600 bytes.
  std::string data(inLen + inLen / 100 + 601, '\0');
  unsigned int destLen = static_cast<unsigned int>(data.size());
  const int rc = BZ2_bzBuffToBuffCompress(
      data.data(), &destLen, const_cast<char*>(static_cast<const char*>(in)),
      static_cast<unsigned int>(inLen), BlockSize100kFor(inLen), 0, 0);
  if (rc != BZ_OK) throw ECompressError(Format("Compression failed (bzip2 error %d)", rc));
  data.resize(destLen);
  out.data_ = std::move(data);
}

void DecompressBuf(const void* in, size_t inLen, TBZip2Buffer& out, size_t maxSize) {
  if (inLen > UINT_MAX) Corrupt("too long");
  TDecompressStream strm;
  strm->next_in = const_cast<char*>(static_cast<const char*>(in));
  strm->avail_in = static_cast<unsigned int>(inLen);
  // The output grows as it fills, never past maxSize + 1 bytes: one byte
  // more than allowed is enough to know the stream expands too far.
  const size_t limit = maxSize < SIZE_MAX ? maxSize + 1 : SIZE_MAX;
  std::string result(std::min(std::max<size_t>(4 * inLen, 16384), limit), '\0');
  size_t produced = 0;
  for (;;) {
    if (produced == result.size()) result.resize(std::min(2 * result.size(), limit));
    const unsigned int room =
        static_cast<unsigned int>(std::min<size_t>(result.size() - produced, UINT_MAX));
    strm->next_out = result.data() + produced;
    strm->avail_out = room;
    const int rc = BZ2_bzDecompress(strm.get());
    produced += room - strm->avail_out;
    if (produced > maxSize) Corrupt(Format("expands beyond %zu bytes", maxSize));
    if (rc == BZ_STREAM_END) break;
    if (rc == BZ_DATA_ERROR || rc == BZ_DATA_ERROR_MAGIC) Corrupt("data error");
    if (rc == BZ_MEM_ERROR) throw ECompressError("Cannot decompress body: out of memory");
    if (rc != BZ_OK) Corrupt("decompression failed");
    // Nothing left to read and no room used: the stream is cut short.
    if (strm->avail_in == 0 && strm->avail_out == room) Corrupt("unexpected end of data");
  }
  if (strm->avail_in != 0) Corrupt("trailing bytes after the compressed stream");
  result.resize(produced);
  out.data_ = std::move(result);
}

std::string CompressString(std::string_view s) {
  if (s.empty()) return {};
  TBZip2Buffer buf;
  CompressBuf(s.data(), s.size(), buf);
  return std::move(buf.data_);
}

std::string DecompressString(std::string_view s, size_t maxSize) {
  if (s.empty()) return {};
  TBZip2Buffer buf;
  DecompressBuf(s.data(), s.size(), buf, maxSize);
  return std::move(buf.data_);
}
