// Compression of stored entry bodies through libbz2: see BZip2.h.
#include "dictionary/BZip2.h"

#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// The work arrays of libbz2, kept per thread between bodies. A stream's
// set-up otherwise allocates and frees about a megabyte for every body
// (sorting arrays and the 256 KiB frequency table for compression, the
// block table for decompression), which costs more than compressing a
// short body. Blocks come back for a stream that asks for the same sizes;
// at most kMaxCachedBytes stay with a thread, freed when it ends.
class TWorkArrays {
 public:
  static constexpr size_t kMaxCachedBytes = size_t{8} << 20;

  TWorkArrays() = default;
  ~TWorkArrays() {
    for (const Block& b : blocks_) std::free(b.data);
  }
  TWorkArrays(const TWorkArrays&) = delete;
  TWorkArrays& operator=(const TWorkArrays&) = delete;

  void* Get(size_t size) {
    for (Block& b : blocks_) {
      if (!b.used && b.size == size) {
        b.used = true;
        return b.data;
      }
    }
    if (cached_ + size > kMaxCachedBytes) dropUnused();
    void* data = std::malloc(size);
    if (data != nullptr && cached_ + size <= kMaxCachedBytes) {
      blocks_.push_back({data, size, true});
      cached_ += size;
    }
    return data;
  }

  void Put(void* data) {
    for (Block& b : blocks_) {
      if (b.data == data) {
        b.used = false;
        return;
      }
    }
    std::free(data);
  }

 private:
  struct Block {
    void* data;
    size_t size;
    bool used;
  };
  // Makes room for the sizes of another block size: the blocks no stream
  // holds go.
  void dropUnused() {
    std::erase_if(blocks_, [this](const Block& b) {
      if (b.used) return false;
      std::free(b.data);
      cached_ -= b.size;
      return true;
    });
  }
  std::vector<Block> blocks_;
  size_t cached_ = 0;
};

TWorkArrays& ThreadWorkArrays() {
  thread_local TWorkArrays arrays;
  return arrays;
}

void* WorkAlloc(void* /*opaque*/, int items, int size) {
  if (items < 0 || size < 0) return nullptr;
  return ThreadWorkArrays().Get(size_t(items) * size_t(size));
}

void WorkFree(void* /*opaque*/, void* data) { ThreadWorkArrays().Put(data); }

// A stream whose work arrays come from the thread's cache; always ended.
// A stream lives and ends on one thread.
template <bool kCompress>
class TStream {
 public:
  explicit TStream(int block_size_100k = 0) {
    std::memset(&strm_, 0, sizeof strm_);
    strm_.bzalloc = WorkAlloc;
    strm_.bzfree = WorkFree;
    const int rc = kCompress ? BZ2_bzCompressInit(&strm_, block_size_100k, 0, 0)
                             : BZ2_bzDecompressInit(&strm_, 0, 0);
    if (rc != BZ_OK) {
      throw ECompressError(kCompress ? "Cannot start compression: out of memory"
                                     : "Cannot start decompression: out of memory");
    }
  }
  ~TStream() {
    if (kCompress) {
      BZ2_bzCompressEnd(&strm_);
    } else {
      BZ2_bzDecompressEnd(&strm_);
    }
  }
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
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
  TStream<true> strm(BlockSize100kFor(inLen));
  strm->next_in = const_cast<char*>(static_cast<const char*>(in));
  strm->avail_in = static_cast<unsigned int>(inLen);
  strm->next_out = data.data();
  strm->avail_out = static_cast<unsigned int>(data.size());
  // The output holds the worst case, so one call finishes the stream.
  const int rc = BZ2_bzCompress(strm.get(), BZ_FINISH);
  if (rc != BZ_STREAM_END) {
    throw ECompressError(
        Format("Compression failed (bzip2 error %d)", rc == BZ_FINISH_OK ? BZ_OUTBUFF_FULL : rc));
  }
  data.resize(data.size() - strm->avail_out);
  out.data_ = std::move(data);
}

void DecompressBuf(const void* in, size_t inLen, TBZip2Buffer& out, size_t maxSize) {
  if (inLen > UINT_MAX) Corrupt("too long");
  TStream<false> strm;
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
