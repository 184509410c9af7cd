// Title collation, body encoding and decoding and code-page conversions, each
// measured against a plain baseline in the same run: std::u16string
// comparison for CompareTitles, memcpy of the same bytes for WideToStored and
// StoredToWide, and a direct ICU conversion for BytesToWide and WideToBytes.
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dictionary/BodyCodec.h"
#include "dictionary/LocaleUtils.h"

namespace {

// Measures each locale routine next to a plain operation on the same input, so their rates can be
// read side by side: title comparison against std::u16string::compare, body encoding and decoding
// against memcpy of the same bytes, and code-page conversion against ICU converters opened on
// windows-1251. Inputs are built before each timed loop, and each pair counts bytes or items on
// the same basis so the counters compare directly.
constexpr uint32_t kEnglish = 1033, kRussian = 1049;

// Sorted-looking titles: shared prefixes, mixed case and accents, as in a
// dictionary's title list.
std::vector<std::u16string> MakeTitles() {
  const std::u16string stems[] = {u"abandon",  u"abandoned", u"Abbey", u"café",   u"cafeteria",
                                  u"résumé",   u"resume",    u"naïve", u"Zürich", u"zucchini",
                                  u"take off", u"take-over", u"Take",  u"über",   u"uber"};
  std::vector<std::u16string> titles;
  // A fixed seed makes the 1,024 titles the same in every run; about half of them get a second
  // stem after a space.
  std::mt19937 rng(1);
  for (int i = 0; i < 1024; ++i) {
    std::u16string t = stems[rng() % std::size(stems)];
    if (rng() % 2) t += u" " + stems[rng() % std::size(stems)];
    titles.push_back(t);
  }
  return titles;
}

void BM_CompareTitles(benchmark::State& state) {
  const std::vector<std::u16string> titles = MakeTitles();
  size_t i = 0;
  for (auto _ : state) {
    // The masks wrap both indices into the 1,024 titles, so neighbouring titles are compared in
    // turn and i = 1023 pairs the last title with titles[0].
    benchmark::DoNotOptimize(CompareTitles(titles[i & 1023], titles[(i + 1) & 1023]));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompareTitles);

void BM_CompareTitles_Baseline_U16Compare(benchmark::State& state) {
  const std::vector<std::u16string> titles = MakeTitles();
  size_t i = 0;
  for (auto _ : state) {
    // Same index walk as BM_CompareTitles, so both time exactly the same pairs.
    benchmark::DoNotOptimize(titles[i & 1023].compare(titles[(i + 1) & 1023]));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompareTitles_Baseline_U16Compare);

// A typical body: a Russian body with numbered senses, labels, references to
// English titles and samples, with English words switching sets; about 2.5 KB
// stored.
std::u16string MakeWideBody() {
  std::u16string wide;
  for (int sense = 1; sense <= 24; ++sense) {
    wide += u"\x02";
    // The sense number goes in as a raw code unit, 1 to 24, between two \x02 units.
    wide += static_cast<char16_t>(sense);
    wide += u"\x02\x06сущ.\x06 значение слова, пример употребления; \x09take off\x09 ";
    wide += u"\x0B\x04а\x04 образец: the café is open — кафе открыто\x0B\r";
  }
  return wide;
}

std::string MakeStoredBody() { return WideToStored(kEnglish, kRussian, MakeWideBody()); }

// A short body as most entries have: a label and two words.
const std::u16string kShortBody = u"\x06n\x06 house, tree";

// Encoding: `range(0)` 0 is the long Russian body, 1 the short English one.
void BM_WideToStored(benchmark::State& state) {
  // Arg 0 encodes the long body with kRussian as body language, Arg 1 the short body with
  // kEnglish; the title language is kEnglish in both.
  const bool isShort = state.range(0) == 1;
  const std::u16string wide = isShort ? kShortBody : MakeWideBody();
  const uint32_t body = isShort ? kEnglish : kRussian;
  for (auto _ : state) benchmark::DoNotOptimize(WideToStored(kEnglish, body, wide));
  // Input is counted as two bytes per UTF-16 unit, as in the memcpy baseline, so the two rates
  // share a basis.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(2 * wide.size()));
}
BENCHMARK(BM_WideToStored)->Arg(0)->Arg(1);

// The wide text copied into a fresh buffer.
void BM_WideToStored_Baseline_Memcpy(benchmark::State& state) {
  const std::u16string wide = state.range(0) == 1 ? kShortBody : MakeWideBody();
  for (auto _ : state) {
    // A fresh buffer is made each iteration, so this baseline times an allocation as well as the
    // copy.
    std::u16string copy(wide.size(), u'\0');
    std::memcpy(copy.data(), wide.data(), 2 * wide.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(2 * wide.size()));
}
BENCHMARK(BM_WideToStored_Baseline_Memcpy)->Arg(0)->Arg(1);

void BM_StoredToWide(benchmark::State& state) {
  // Decodes what WideToStored produced for the long Russian body, so both directions work on
  // matching data; throughput is counted in stored bytes.
  const std::string stored = MakeStoredBody();
  for (auto _ : state) benchmark::DoNotOptimize(StoredToWide(kEnglish, kRussian, stored));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stored.size()));
}
BENCHMARK(BM_StoredToWide);

void BM_StoredToWide_Baseline_Memcpy(benchmark::State& state) {
  const std::string stored = MakeStoredBody();
  // Unlike the encoding baseline, the destination is allocated once outside the loop, so only the
  // copy is timed.
  std::string copy(stored.size(), '\0');
  for (auto _ : state) {
    std::memcpy(copy.data(), stored.data(), stored.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stored.size()));
}
BENCHMARK(BM_StoredToWide_Baseline_Memcpy);

const std::string kTitle =
    "\xEF\xF0\xE8\xEC\xE5\xF0 \xF1\xEB\xEE\xE2\xE0 \xE2 \xF1\xEB\xEE\xE2\xE0"
    "\xF0\xE5";  // "пример слова в словаре" in 1251

void BM_BytesToWide(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(BytesToWide(kRussian, kTitle));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTitle.size()));
}
BENCHMARK(BM_BytesToWide);

void BM_BytesToWide_Baseline_IcuToUChars(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  // The converter is opened once before the loop, so its setup cost stays out of the baseline.
  UConverter* cnv = ucnv_open("windows-1251", &status);
  for (auto _ : state) {
    // windows-1251 maps each byte to one UTF-16 unit, so kTitle.size() units hold the whole
    // result; n trims the string to what was written.
    std::u16string out(kTitle.size(), u'\0');
    UErrorCode e = U_ZERO_ERROR;
    const int32_t n =
        ucnv_toUChars(cnv, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                      kTitle.data(), static_cast<int32_t>(kTitle.size()), &e);
    out.resize(static_cast<size_t>(n));
    benchmark::DoNotOptimize(out);
  }
  ucnv_close(cnv);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTitle.size()));
}
BENCHMARK(BM_BytesToWide_Baseline_IcuToUChars);

const std::u16string kWideTitle = u"пример слова в словаре";

void BM_WideToBytes(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(WideToBytes(kRussian, kWideTitle));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(2 * kWideTitle.size()));
}
BENCHMARK(BM_WideToBytes);

void BM_WideToBytes_Baseline_IcuFromUChars(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open("windows-1251", &status);
  for (auto _ : state) {
    // One byte per UTF-16 unit is enough for a single-byte code page; the result is trimmed to n.
    std::string out(kWideTitle.size(), '\0');
    UErrorCode e = U_ZERO_ERROR;
    const int32_t n = ucnv_fromUChars(cnv, out.data(), static_cast<int32_t>(out.size()),
                                      reinterpret_cast<const UChar*>(kWideTitle.data()),
                                      static_cast<int32_t>(kWideTitle.size()), &e);
    out.resize(static_cast<size_t>(n));
    benchmark::DoNotOptimize(out);
  }
  ucnv_close(cnv);
  // Counted as two bytes per input unit, like BM_WideToBytes.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(2 * kWideTitle.size()));
}
BENCHMARK(BM_WideToBytes_Baseline_IcuFromUChars);

}  // namespace

BENCHMARK_MAIN();
