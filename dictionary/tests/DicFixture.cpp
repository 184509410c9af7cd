// Generated dictionaries for tests, benchmarks and fuzz seeds.
#include "dictionary/tests/DicFixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "dictionary/DicCompiler.h"

namespace dicfixture {

TTempDir::TTempDir() {
  const char* base = getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp; mkdtemp rewrites the XXXXXX in `pattern` in
  // place, so afterwards it holds the created folder's path.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/dicfixture-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
}

TTempDir::~TTempDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(dir_, ignored);
}

std::string TTempDir::Path(const std::string& name) const { return dir_ + "/" + name; }

std::vector<std::u16string> GeneratedTitles(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  size_t width = 2;
  // Two letters give 676 stems, and each extra letter multiplies that by 26; for 1200 titles, 676
  // < 1200, so the width becomes 3.
  for (size_t capacity = 26 * 26; capacity < count; capacity *= 26) ++width;
  // Letters of the tail; accented ones share the primary weight of their base.
  static const std::u16string tail_letters = u"abcdefghijklmnopqrstuvwxyzéèàçöü -'";
  std::vector<std::u16string> titles;
  titles.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::u16string title(width, u'a');
    // Writes i in base 26 from the last letter backwards: with width 3, i = 27 gives "abb".
    for (size_t k = width, v = i; k-- > 0; v /= 26) title[k] = char16_t(u'a' + v % 26);
    const size_t tail = random() % 7;
    for (size_t k = 0; k < tail; ++k) title += tail_letters[random() % tail_letters.size()];
    // title[0] is always a stem letter from a to z, so shifting it gives its capital.
    if (random() % 4 == 0) title[0] = char16_t(title[0] - u'a' + u'A');
    if (random() % 5 == 0) {
      for (char16_t& ch : title) {
        if (ch == u'e') ch = u'é';
        // A capitalised first letter is already 'A', so it keeps no accent.
        if (ch == u'a') ch = u'à';
      }
    }
    titles.push_back(std::move(title));
  }
  return titles;
}

std::u16string GeneratedBody(size_t i, uint32_t seed) {
  // Checked before any random draw, so i = 3 and i = 24 are empty even though 3 is a multiple of
  // three and 24 of three too.
  if (i % 7 == 3) return u"";
  // Mixing the seed with i makes each body reproducible on its own, without generating the ones
  // before it; the product wraps in uint32_t.
  std::mt19937 random(uint32_t(seed * 2654435761u + i));
  std::u16string body = u"\x06n\x06 ";
  static const char16_t* words[] = {u"house", u"tree",  u"river", u"stone", u"mountain",
                                    u"light", u"cloud", u"bread", u"road",  u"winter"};
  const size_t n = 1 + random() % 4;
  for (size_t k = 0; k < n; ++k) {
    if (k > 0) body += u", ";
    body += words[random() % 10];
  }
  // A sample holding a letter and a reference (the literal is split so that
  // "\x04" does not swallow the "a").
  static const std::u16string sample =
      u"\r\x0B\x04" + std::u16string(u"a\x04 the \x09other\x09 one\x0B");
  // i = 0 gets both the sample and the long repeated tail.
  if (i % 3 == 0) body += sample;
  if (i % 5 == 0) {
    for (int k = 0; k < 12; ++k) body += u"\r\x05m\x05 a long repeated explanation";
  }
  return body;
}

std::vector<TEntry> GeneratedEntries(size_t count, uint32_t seed) {
  std::vector<TEntry> entries;
  entries.reserve(count);
  std::vector<std::u16string> titles = GeneratedTitles(count, seed);
  for (size_t i = 0; i < count; ++i) {
    entries.push_back({std::move(titles[i]), GeneratedBody(i, seed)});
  }
  return entries;
}

void WriteDictionary(const std::string& path, const std::vector<TEntry>& entries,
                     const TFixtureOptions& options) {
  TVocabCompiler compiler;
  compiler.SetTitleLocale(options.TitleLocale);
  compiler.SetBodyLocale(options.BodyLocale);
  compiler.SetProtected(options.Protected);
  compiler.SetCompressed(options.Compressed);
  // All options are set before Open, and the entries are added in their given order.
  compiler.Open(path);
  for (const TEntry& e : entries) compiler.AddEntry(e.Title, e.Body);
  compiler.Close();
}

std::string ReadFileBytes(const std::string& path) {
  // Binary mode keeps the bytes exactly as they are in the file.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  // A stream that failed to open also fails the write, so this one check covers both failures.
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace dicfixture
