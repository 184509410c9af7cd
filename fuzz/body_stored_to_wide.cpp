// StoredToWide on arbitrary bytes: converts, or fails with one of the two
// grammar errors; never anything else, never out of bounds.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "dictionary/BodyCodec.h"
#include "fuzz/body_locales.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto [title, body] = FuzzLocalePair(data[0]);
  const std::string_view stored(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    StoredToWide(title, body, stored);
  } catch (const EBodyError& e) {
    if (std::strncmp(e.what(), "Unexpected lexeme: #", 20) != 0 &&
        std::strncmp(e.what(), "Lexeme #", 8) != 0) {
      std::abort();
    }
  }
  return 0;
}
