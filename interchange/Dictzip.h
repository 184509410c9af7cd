// Compressed data files of the dictionary interchange formats: gzip, and its
// random-access form dictzip, which StarDict and dictd readers use for their
// ".dict.dz" files. A dictzip file is one gzip member whose deflate stream is
// cut into chunks of at most kDictzipChunk input bytes by full flushes; the
// FEXTRA field's "RA" subfield lists the compressed size of every chunk, so a
// reader inflates only the chunks a definition lies in. zlib does the
// compression; this module writes and checks the framing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "interchange/ExchangeError.h"

// Input bytes per chunk: the compressed form of any chunk fits the 16-bit
// sizes of the RA field.
inline constexpr size_t kDictzipChunk = 58315;

// Writes a dictzip file. The data is given in pieces of any size; the file is
// written when Finish is called. Uncompressed data of more than
// kDictzipChunk * 32764 bytes (the RA field's limit) is refused.
class TDictzipWriter {
 public:
  TDictzipWriter();
  ~TDictzipWriter();
  TDictzipWriter(const TDictzipWriter&) = delete;
  TDictzipWriter& operator=(const TDictzipWriter&) = delete;

  void Append(std::string_view data);
  uint64_t Size() const { return size_; }
  // The whole file: header with the chunk table, the deflate stream, CRC-32
  // and size.
  std::string Finish();

 private:
  void flushChunk(bool last);
  void deflateAll(int flush);
  struct TStream;
  std::unique_ptr<TStream> stream_;
  std::string pending_;      // input of the chunk being filled
  std::string compressed_;   // deflate output of every finished chunk
  std::string chunk_sizes_;  // little-endian u16 per chunk
  uint32_t crc_ = 0;
  uint64_t size_ = 0;
};

// The uncompressed content of a data file: a gzip file (dictzip or not,
// several members allowed) is inflated, anything else is taken as it is.
// `name` is used in error messages; corrupt data raises EExchange with the
// file and the offset. Refuses to grow past `limit` bytes.
std::string ReadDataFile(const std::string& name, std::string_view bytes,
                         uint64_t limit = uint64_t{1} << 32);

// True when the bytes start like a gzip file.
bool IsGzip(std::string_view bytes);
