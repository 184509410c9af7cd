// The escaping rule of source text (see SourceWriter.h).
#include "source/SourceWriter.h"

namespace {

template <class C>
std::basic_string<C> escape(std::basic_string_view<C> text, bool refuseControls) {
  auto unit = [](C c) { return unsigned(std::make_unsigned_t<C>(c)); };
  std::basic_string<C> out;
  out.reserve(text.size() + 8);
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const C c = text[i];
    if (c == C('\\') || c == C('<')) {
      out += C('\\');
      out += c;
    } else if (c == C('\r')) {
      out += C('\\');
      out += C('n');
    } else if (c == C(' ')) {
      // A plain blank survives between a character above 32 and more text.
      const bool keep = i > 0 && i + 1 < n && unit(text[i - 1]) > 32;
      if (keep) {
        out += c;
      } else {
        out += C('\\');
        out += C('_');
      }
    } else if (unit(c) < 32 && refuseControls) {
      throw ESourceText(Format("Control character %u cannot be written in source text", unit(c)));
    } else {
      out += c;
    }
  }
  if (n > 0 && text[n - 1] == C('\\')) out += C(' ');
  return out;
}

}  // namespace

std::string EscapeSourceText(std::string_view bytes) { return escape(bytes, true); }

std::u16string EscapeSourceText(std::u16string_view text) { return escape(text, false); }
