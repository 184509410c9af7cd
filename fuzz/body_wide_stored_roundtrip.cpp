// WideToStored then StoredToWide: gives back exactly the input, or the
// encoder refuses it with a clear error. The input after the first byte is
// read as UTF-16LE.
#include <cstdlib>
#include <string>

#include "dictionary/BodyCodec.h"
#include "fuzz/body_locales.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto [title, body] = FuzzLocalePair(data[0]);
  std::u16string wide((size - 1) / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i) {
    wide[i] = static_cast<char16_t>(data[1 + 2 * i] | data[2 + 2 * i] << 8);
  }
  std::string stored;
  try {
    stored = WideToStored(title, body, wide);
  } catch (const EBodyError&) {
    return 0;  // grammar error or a character that would not read back
  }
  if (!stored.empty() && stored[0] == '\0') std::abort();
  if (StoredToWide(title, body, stored) != wide) std::abort();
  return 0;
}
