// The StarDict reader on arbitrary files: the input holds the .ifo, the
// .idx, the data file (gzip, dictzip or plain) and the .syn, separated as in
// interchange_fuzz.h. A clear error (EExchange) or success are the only
// outcomes; what it reads must import.
#include "fuzz/interchange_fuzz.h"
#include "interchange/StarDict.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto files = interchange_fuzz::Split(data, size, 4);
  TExchangeDictionary dic;
  try {
    dic = ParseStarDict("fuzz", files[0], files[1], "fuzz.dict.dz", files[2], files[3]);
  } catch (const EExchange&) {
    return 0;
  }
  interchange_fuzz::Import(std::move(dic));
  return 0;
}
