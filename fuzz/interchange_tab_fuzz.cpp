// The tab file reader on arbitrary bytes.
#include "fuzz/interchange_fuzz.h"
#include "interchange/TabFile.h"

// The whole input is the tab file; a rejection as EExchange is an expected outcome, and only
// accepted dictionaries reach the import.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TExchangeDictionary dic;
  try {
    dic = ParseTabFile("fuzz.txt", std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const EExchange&) {
    return 0;
  }
  interchange_fuzz::Import(std::move(dic));
  return 0;
}
