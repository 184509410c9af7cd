// The escaping rule of source text (see SourceWriter.h).
#include "source/SourceWriter.h"

namespace {

// Appends the escaped text to `out`.
template <class C>
void escape(std::basic_string_view<C> text, bool refuseControls, std::basic_string<C>& out) {
  auto unit = [](C c) { return unsigned(std::make_unsigned_t<C>(c)); };
  const size_t n = text.size();
  size_t plain = 0;  // the characters from here to i go out as they stand
  for (size_t i = 0; i < n; ++i) {
    const C c = text[i];
    // Most characters stand as they are, and so does a blank between a
    // character above 32 and more text.
    if (unit(c) > 32 ? c != C('\\') && c != C('<')
                     : c == C(' ') && i > 0 && i + 1 < n && unit(text[i - 1]) > 32)
      continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    if (c == C('\\') || c == C('<')) {
      out += C('\\');
      out += c;
    } else if (c == C('\r')) {
      out += C('\\');
      out += C('n');
    } else if (c == C(' ')) {
      out += C('\\');
      out += C('_');
    } else if (refuseControls) {
      throw ESourceText(Format("Control character %u cannot be written in source text", unit(c)));
    } else {
      out += c;
    }
  }
  out.append(text.data() + plain, n - plain);
  if (n > 0 && text[n - 1] == C('\\')) out += C(' ');
}

template <class C>
std::basic_string<C> escaped(std::basic_string_view<C> text, bool refuseControls) {
  std::basic_string<C> out;
  out.reserve(text.size() + 8);
  escape(text, refuseControls, out);
  return out;
}

}  // namespace

std::string EscapeSourceText(std::string_view bytes) { return escaped(bytes, true); }

void AppendEscapedSourceText(std::string_view bytes, std::string& out) { escape(bytes, true, out); }

std::u16string EscapeSourceText(std::u16string_view text) { return escaped(text, false); }
