// Reads items out of a peer's transfer buffer whose bytes are arbitrary: a
// lying or short item must be an ELocal, never a read outside the view.
// Input: byte 0 = number of reads (low 4 bits), then one byte per read
// choosing its type, then the buffer's bytes.
#include <cstdint>
#include <cstring>
#include <memory>

#include "link/LinkShared.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TTransferMan writer;
  static TTransferMan reader;
  if (size < 1) return 0;
  size_t reads = data[0] & 0x0F;
  if (size < 1 + reads) return 0;
  const uint8_t* ops = data + 1;
  const uint8_t* bytes = ops + reads;
  size_t length = size - 1 - reads;
  writer.Grow(length < 6 ? 6 : length);
  auto* buffer = const_cast<uint8_t*>(writer.WriteBuffer());
  memset(buffer, 0, writer.WriteCapacity);
  memcpy(buffer, bytes, length);
  try {
    reader.OpenRead(writer.WriteID, 1);
    reader.ReadStatus();
    for (size_t i = 0; i < reads; ++i) {
      // Read with the id that is there (when there is one), to get past CheckID.
      uint16_t id = 1;
      if (reader.ReadPos() + 2 <= writer.WriteCapacity)
        memcpy(&id, writer.WriteBuffer() + reader.ReadPos(), 2);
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
