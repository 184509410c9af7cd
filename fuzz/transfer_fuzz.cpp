// Reads items out of bytes that a peer controls, through both ways they come
// in: a peer's transfer buffer opened by number (the arguments of a call) and
// an answer that came with a reply (exactly as long as the peer made it, so
// the sanitizer sees any read past its end). A lying or short item must be an
// ELocal, never a read outside what came.
// Input: byte 0 = number of reads (low 4 bits) and the way in (bit 4: an
// answer), then one byte per read choosing its type, then the bytes.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "link/LinkShared.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TTransferMan writer;
  static TTransferMan reader;
  if (size < 1) return 0;
  size_t reads = data[0] & 0x0F;
  const bool answer = (data[0] & 0x10) != 0;
  if (size < 1 + reads) return 0;
  const uint8_t* ops = data + 1;
  const uint8_t* bytes = ops + reads;
  size_t length = size - 1 - reads;
  // What the reader sees, to pick the ids that get past CheckID.
  const uint8_t* seen = bytes;
  size_t seen_size = length;
  try {
    if (answer) {
      reader.OpenAnswer(std::vector<uint8_t>(bytes, bytes + length), -1);
    } else {
      writer.Grow(length < 6 ? 6 : length);
      auto* buffer = const_cast<uint8_t*>(writer.WriteBuffer());
      memset(buffer, 0, writer.WriteCapacity());
      memcpy(buffer, bytes, length);
      seen = writer.WriteBuffer();
      seen_size = writer.WriteCapacity();
      reader.OpenRead(writer.WriteID(), 1);
    }
    reader.ReadStatus();
    for (size_t i = 0; i < reads; ++i) {
      uint16_t id = 1;
      if (reader.ReadPos() + 2 <= seen_size) memcpy(&id, seen + reader.ReadPos(), 2);
      switch (ops[i] % 3) {
        case 0:
          reader.ReadInteger(id);
          break;
        case 1:
          reader.ReadDouble(id);
          break;
        default:
          reader.ReadWideString(id);
      }
    }
  } catch (const ELocal&) {
  }
  return 0;
}
