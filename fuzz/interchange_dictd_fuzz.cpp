// The dictd reader on arbitrary files: the input holds the .index and the
// data file (gzip, dictzip or plain), separated as in interchange_fuzz.h.
#include "fuzz/interchange_fuzz.h"
#include "interchange/Dictd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto files = interchange_fuzz::Split(data, size, 2);
  TExchangeDictionary dic;
  try {
    dic = ParseDictd("fuzz.index", files[0], "fuzz.dict.dz", files[1]);
  } catch (const EExchange&) {
    return 0;
  }
  interchange_fuzz::Import(std::move(dic));
  return 0;
}
