// bzip2 wrappers: round trips and refusal of damaged input.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dictionary/BZip2.h"

namespace {

TEST(BZip2, RoundTrips) {
  std::mt19937 rng(7);
  std::string random(70000, '\0');
  for (char& c : random) c = static_cast<char>(rng());
  const std::string inputs[] = {"a", std::string(1, '\0'), std::string(200000, 'x'), random,
                                "\x0B\x05word\x05 sample\x0B"};
  for (const std::string& in : inputs) {
    const std::string packed = CompressString(in);
    EXPECT_FALSE(packed.empty());
    EXPECT_EQ(DecompressString(packed), in) << in.size();
  }
  EXPECT_EQ(CompressString(""), "");
  EXPECT_EQ(DecompressString(""), "");
}

TEST(BZip2, BufferShape) {
  TBZip2Buffer buf;
  const std::string in(1000, 'q');
  CompressBuf(in.data(), in.size(), buf);
  const std::string packed(buf.Data(), buf.Size());
  DecompressBuf(packed.data(), packed.size(), buf);  // replaces the earlier output
  EXPECT_EQ(std::string(buf.Data(), buf.Size()), in);
}

TEST(BZip2, CorruptInputIsRefused) {
  const std::string good = CompressString(std::string(5000, 'z') + "tail");
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x55;
  const std::string bad[] = {
      "hello",                              // not a bzip2 stream
      good.substr(0, good.size() / 2),      // cut short
      good.substr(0, 4),                    // header only
      flipped,                              // damaged block
      good + "x",                           // trailing bytes
      good + good,                          // two streams
  };
  for (const std::string& b : bad) {
    try {
      DecompressString(b);
      ADD_FAILURE() << "accepted " << b.size() << " bytes";
    } catch (const ECompressError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Corrupt compressed body: ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
