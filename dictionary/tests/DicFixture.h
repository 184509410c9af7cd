// Test fixtures for compiled dictionaries: generated titles and bodies of any
// number of entries, a compile helper and a self-removing temporary folder.
// Used by the dictionary tests, the benchmarks and the fuzz seeds; free of
// any test framework.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dictionary/PageMan.h"

namespace dicfixture {

// A fresh folder under $TMPDIR (or /tmp), removed with its contents.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::string& Dir() const { return dir_; }
  // Dir() + "/" + name.
  std::string Path(const std::string& name) const;

 private:
  std::string dir_;
};

struct TEntry {
  std::u16string Title;
  std::u16string Body;  // wide lexeme form
};

struct TFixtureOptions {
  uint32_t TitleLocale = kDicDefaultLocale;
  uint32_t BodyLocale = kDicDefaultLocale;
  bool Protected = false;
  bool Compressed = false;
};

// `count` distinct titles in strictly ascending title order: a unique stem of
// letters (so the order never depends on case or accents) with a random tail,
// random capitals and accented letters of code page 1252. Deterministic for
// a seed.
std::vector<std::u16string> GeneratedTitles(size_t count, uint32_t seed = 1);

// A body in the wide lexeme form for entry i: mostly short text with grammar,
// sample and reference elements; every 7th empty, every 5th long enough (and
// repetitive enough) to be stored compressed in a compressed dictionary.
std::u16string GeneratedBody(size_t i, uint32_t seed = 1);

// GeneratedTitles with GeneratedBody for each.
std::vector<TEntry> GeneratedEntries(size_t count, uint32_t seed = 1);

// Compiles the entries (already in title order) into `path`.
void WriteDictionary(const std::string& path, const std::vector<TEntry>& entries,
                     const TFixtureOptions& options = {});

// The whole file as bytes, and back.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace dicfixture
