// gzip and dictzip through zlib.
#include "interchange/Dictzip.h"

#include <zlib.h>

#include <cstring>

namespace {

// The RA subfield's length, six bytes of fields plus two per chunk, must fit 16 bits: 6 + 2 *
// 32764 = 65534.
constexpr size_t kMaxChunks = (65535 - 6) / 2;

// gzip fields are little-endian: v = 0x1234 gives 34, then 12.
void putU16(std::string& out, unsigned v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}
void putU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}

}  // namespace

void RaiseAt(const std::string& file, uint64_t offset, const std::string& what) {
  throw EExchange(file + ": offset " + std::to_string(offset) + ": " + what);
}

void RaiseIn(const std::string& file, const std::string& what) {
  throw EExchange(file + ": " + what);
}

// deflateEnd runs only when deflateInit2 succeeded, so a constructor that throws leaves nothing to
// end.
struct TDictzipWriter::TStream {
  z_stream z{};
  bool open = false;
  ~TStream() {
    if (open) deflateEnd(&z);
  }
};

// windowBits -15 makes zlib emit raw deflate with a 32K window. crc_ starts from zlib's initial
// CRC value.
TDictzipWriter::TDictzipWriter() : stream_(std::make_unique<TStream>()) {
  // Raw deflate: the gzip framing is written here, with the RA field.
  if (deflateInit2(&stream_->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw EExchange("zlib: cannot start compression");
  }
  stream_->open = true;
  crc_ = uint32_t(crc32(0, nullptr, 0));
}

TDictzipWriter::~TDictzipWriter() = default;

// size_ counts all input, for Size and for the gzip trailer. Input is cut at chunk boundaries
// whatever the size of the pieces: with 58000 bytes pending, appending 1000 takes 315, flushes a
// chunk and leaves 685 pending.
void TDictzipWriter::Append(std::string_view data) {
  size_ += data.size();
  while (!data.empty()) {
    const size_t take = std::min(data.size(), kDictzipChunk - pending_.size());
    pending_.append(data.substr(0, take));
    data.remove_prefix(take);
    if (pending_.size() == kDictzipChunk) flushChunk(false);
  }
}

// Compresses the pending input as one chunk ending in a full flush, so that
// a reader can start inflating at its first byte. With `last`, the stream's
// end follows: readers inflate chunks until their flush and expect no end
// inside them, so the final block stays outside the chunk table.
void TDictzipWriter::flushChunk(bool last) {
  z_stream& z = stream_->z;
  if (!pending_.empty()) {
    // Checked before a chunk is added, so the table never holds more than kMaxChunks entries.
    if (chunk_sizes_.size() / 2 >= kMaxChunks) {
      throw EExchange("the data is too large for a dictzip file");
    }
    // The CRC is taken over uncompressed input, chunk after chunk in order, which equals the CRC
    // of the whole input.
    crc_ = uint32_t(
        crc32(crc_, reinterpret_cast<const Bytef*>(pending_.data()), uInt(pending_.size())));
    const size_t before = compressed_.size();
    deflateAll(Z_FULL_FLUSH);
    // A chunk's compressed size is how much compressed_ grew during its flush.
    const size_t chunk = compressed_.size() - before;
    if (chunk > 0xFFFF) throw EExchange("zlib: a compressed chunk does not fit the dictzip table");
    putU16(chunk_sizes_, unsigned(chunk));
    pending_.clear();
  }
  if (last) {
    // The stream's end is produced from no input, so it adds nothing to any chunk's count.
    z.next_in = nullptr;
    z.avail_in = 0;
    deflateAll(Z_FINISH);
  }
}

void TDictzipWriter::deflateAll(int flush) {
  z_stream& z = stream_->z;
  z.next_in = reinterpret_cast<Bytef*>(pending_.data());
  z.avail_in = uInt(pending_.size());
  for (;;) {
    // Each round adds room for the worst case of the remaining input plus a margin, then trims
    // compressed_ back to what deflate wrote.
    const size_t room = deflateBound(&z, z.avail_in) + 64;
    const size_t at = compressed_.size();
    compressed_.resize(at + room);
    z.next_out = reinterpret_cast<Bytef*>(compressed_.data() + at);
    z.avail_out = uInt(room);
    const int rc = deflate(&z, flush);
    compressed_.resize(at + room - z.avail_out);
    if (rc == Z_STREAM_END) return;
    // Z_BUF_ERROR only means no progress was possible with the room given; the loop offers more
    // room.
    if (rc != Z_OK && rc != Z_BUF_ERROR) throw EExchange("zlib: compression failed");
    // For a flush, free output space with all input consumed means deflate completed the flush;
    // Z_FINISH instead runs until Z_STREAM_END.
    if (flush != Z_FINISH && z.avail_in == 0 && z.avail_out > 0) return;
  }
}

std::string TDictzipWriter::Finish() {
  flushChunk(true);
  // Each table entry takes two bytes.
  const size_t chunks = chunk_sizes_.size() / 2;
  std::string out;
  out.reserve(compressed_.size() + chunk_sizes_.size() + 32);
  out += "\x1f\x8b\x08\x04";  // magic, deflate, FEXTRA
  putU32(out, 0);             // no time: the same input gives the same file
  out += '\x02';              // slowest compression
  out += '\x03';              // Unix
  // XLEN spans the subfield ID and length (4 bytes) plus the RA payload: version, chunk length and
  // chunk count (6 bytes), then the table.
  putU16(out, unsigned(4 + 6 + chunk_sizes_.size()));  // XLEN
  out += "RA";
  putU16(out, unsigned(6 + chunk_sizes_.size()));
  putU16(out, 1);  // version
  putU16(out, unsigned(kDictzipChunk));
  putU16(out, unsigned(chunks));
  out += chunk_sizes_;
  out += compressed_;
  putU32(out, crc_);
  // The trailer's size field holds the input length modulo 2^32.
  putU32(out, uint32_t(size_ & 0xFFFFFFFFu));
  // compressed_ is emptied because the returned string holds its own copy.
  compressed_.clear();
  return out;
}

bool IsGzip(std::string_view bytes) {
  return bytes.size() >= 2 && uint8_t(bytes[0]) == 0x1f && uint8_t(bytes[1]) == 0x8b;
}

std::string ReadDataFile(const std::string& name, std::string_view bytes, uint64_t limit) {
  // Bytes without the gzip magic are returned unchanged.
  if (!IsGzip(bytes)) return std::string(bytes);
  std::string out;
  // The trailer's size (modulo 2^32) of a single member saves the copies of
  // a growing buffer; a wrong one costs nothing but the reservation.
  if (bytes.size() >= 18) {
    const size_t tail = bytes.size() - 4;
    const uint32_t size =
        uint32_t(uint8_t(bytes[tail])) | (uint32_t(uint8_t(bytes[tail + 1])) << 8) |
        (uint32_t(uint8_t(bytes[tail + 2])) << 16) | (uint32_t(uint8_t(bytes[tail + 3])) << 24);
    if (size <= limit && size / 1032 <= bytes.size()) out.reserve(size);
  }
  size_t consumed = 0;
  // Each gzip member is inflated in turn; whatever follows a member must start another.
  while (consumed < bytes.size()) {
    if (!IsGzip(bytes.substr(consumed))) {
      RaiseAt(name, consumed, "data after the end of the gzip stream");
    }
    z_stream z{};
    // windowBits 16 + 15 makes zlib expect gzip framing and check its CRC and size.
    if (inflateInit2(&z, 16 + 15) != Z_OK) RaiseIn(name, "zlib: cannot start decompression");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + consumed));
    const size_t available = bytes.size() - consumed;
    // avail_in is a 32-bit count, so input is handed over in pieces of at most 1 GiB and refilled
    // below.
    z.avail_in = uInt(std::min<size_t>(available, 1u << 30));
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      const size_t at = out.size();
      // Output grows by half its size each round, and by at least 64 KiB, so the total copying
      // stays linear.
      const size_t room = std::max<size_t>(65536, at / 2);
      // Growth past the limit plus one minimum round is refused before the memory is taken; the
      // exact limit is checked after each member.
      if (at + room > limit + 65536) {
        inflateEnd(&z);
        RaiseIn(name, "the data expands past " + std::to_string(limit) + " bytes");
      }
      out.resize(at + room);
      z.next_out = reinterpret_cast<Bytef*>(out.data() + at);
      z.avail_out = uInt(room);
      rc = inflate(&z, Z_NO_FLUSH);
      out.resize(at + room - z.avail_out);
      if (rc == Z_STREAM_END) break;
      // Running out of input before the stream has ended means the file stops early.
      if (rc == Z_BUF_ERROR && z.avail_in == 0) {
        // Error offsets are file offsets: the member's start plus the bytes zlib consumed.
        const uint64_t where = consumed + z.total_in;
        inflateEnd(&z);
        RaiseAt(name, where, "the gzip data is truncated");
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) {
        const uint64_t where = consumed + z.total_in;
        const std::string why = z.msg ? z.msg : "corrupt data";
        inflateEnd(&z);
        RaiseAt(name, where, "bad gzip data (" + why + ")");
      }
      if (z.avail_in == 0 && size_t(z.total_in) < available) {
        z.avail_in = uInt(std::min<size_t>(available - z.total_in, 1u << 30));
      }
    }
    // The next member starts right after this one's trailer.
    consumed += z.total_in;
    inflateEnd(&z);
    if (out.size() > limit)
      RaiseIn(name, "the data expands past " + std::to_string(limit) + " bytes");
  }
  return out;
}
