// The HTML of entry bodies (StarDict's h, x and g fields) on arbitrary
// well-formed UTF-8: what it makes is a body in the lexeme form that renders
// back to HTML and text, and that imports into source text.
#include "fuzz/interchange_fuzz.h"
#include "interchange/FileIo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  if (BadUtf8At(html) != std::string_view::npos) return 0;  // readers check this first
  const std::u16string body = HtmlToBody(html);
  BodyToHtml(body);  // throws on a body outside the lexeme form
  BodyToText(body);
  TExchangeDictionary dic;
  dic.Entries.push_back({"title", std::string(html), TBodyKind::Html});
  interchange_fuzz::Import(std::move(dic));
  return 0;
}
