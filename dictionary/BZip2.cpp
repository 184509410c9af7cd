// Compression of stored entry bodies through libbz2: see BZip2.h.
#include "dictionary/BZip2.h"

#include <bzlib.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

constexpr int kBlockSize100k = 9;

[[noreturn]] void Corrupt(const char* reason) {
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
  const size_t capacity = inLen + inLen / 100 + 601;
  auto data = std::make_unique<char[]>(capacity);
  unsigned int destLen = static_cast<unsigned int>(capacity);
  const int rc = BZ2_bzBuffToBuffCompress(data.get(), &destLen,
                                          const_cast<char*>(static_cast<const char*>(in)),
                                          static_cast<unsigned int>(inLen), kBlockSize100k, 0, 0);
  if (rc != BZ_OK) throw ECompressError(Format("Compression failed (bzip2 error %d)", rc));
  out.data_ = std::move(data);
  out.size_ = destLen;
}

void DecompressBuf(const void* in, size_t inLen, TBZip2Buffer& out) {
  if (inLen > UINT_MAX) Corrupt("too long");
  TDecompressStream strm;
  strm->next_in = const_cast<char*>(static_cast<const char*>(in));
  strm->avail_in = static_cast<unsigned int>(inLen);
  std::vector<char> result;
  char chunk[16384];
  for (;;) {
    strm->next_out = chunk;
    strm->avail_out = sizeof chunk;
    const int rc = BZ2_bzDecompress(strm.get());
    result.insert(result.end(), chunk, chunk + (sizeof chunk - strm->avail_out));
    if (rc == BZ_STREAM_END) break;
    if (rc == BZ_DATA_ERROR || rc == BZ_DATA_ERROR_MAGIC) Corrupt("data error");
    if (rc == BZ_MEM_ERROR) throw ECompressError("Cannot decompress body: out of memory");
    if (rc != BZ_OK) Corrupt("decompression failed");
    // Nothing left to read and no room used: the stream is cut short.
    if (strm->avail_in == 0 && strm->avail_out == sizeof chunk) Corrupt("unexpected end of data");
  }
  if (strm->avail_in != 0) Corrupt("trailing bytes after the compressed stream");
  out.data_ = std::make_unique<char[]>(result.size() + 1);
  std::memcpy(out.data_.get(), result.data(), result.size());
  out.size_ = result.size();
}

std::string CompressString(std::string_view s) {
  if (s.empty()) return {};
  TBZip2Buffer buf;
  CompressBuf(s.data(), s.size(), buf);
  return std::string(buf.Data(), buf.Size());
}

std::string DecompressString(std::string_view s) {
  if (s.empty()) return {};
  TBZip2Buffer buf;
  DecompressBuf(s.data(), s.size(), buf);
  return std::string(buf.Data(), buf.Size());
}
