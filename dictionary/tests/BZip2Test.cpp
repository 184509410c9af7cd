// bzip2 wrappers: round trips and refusal of damaged input.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dictionary/BZip2.h"
#include "dictionary/BodyCodec.h"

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
    EXPECT_EQ(DecompressString(packed, kMaxStoredBody), in) << in.size();
  }
  EXPECT_EQ(CompressString(""), "");
  EXPECT_EQ(DecompressString("", kMaxStoredBody), "");
}

TEST(BZip2, BufferShape) {
  TBZip2Buffer buf;
  const std::string in(1000, 'q');
  CompressBuf(in.data(), in.size(), buf);
  const std::string packed(buf.Data(), buf.Size());
  DecompressBuf(packed.data(), packed.size(), buf, in.size());  // replaces the earlier output
  EXPECT_EQ(std::string(buf.Data(), buf.Size()), in);
}

TEST(BZip2, CorruptInputIsRefused) {
  const std::string good = CompressString(std::string(5000, 'z') + "tail");
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x55;
  const std::string bad[] = {
      "hello",                          // not a bzip2 stream
      good.substr(0, good.size() / 2),  // cut short
      good.substr(0, 4),                // header only
      flipped,                          // damaged block
      good + "x",                       // trailing bytes
      good + good,                      // two streams
  };
  for (const std::string& b : bad) {
    try {
      DecompressString(b, kMaxStoredBody);
      ADD_FAILURE() << "accepted " << b.size() << " bytes";
    } catch (const ECompressError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Corrupt compressed body: ", 0), 0u) << e.what();
    }
  }
}

// The expansion is capped: at the limit a stream expands, one byte past it
// the stream is refused, before more than limit + 1 bytes are held.
TEST(BZip2, ExpansionIsCapped) {
  const std::string zeros(100000, '\0');
  const std::string packed = CompressString(zeros);
  struct Case {
    size_t limit;
    bool expands;
  } cases[] = {{100000, true}, {1000000, true}, {99999, false}, {1, false}, {0, false}};
  for (const Case& c : cases) {
    try {
      EXPECT_EQ(DecompressString(packed, c.limit), zeros);
      EXPECT_TRUE(c.expands) << c.limit;
    } catch (const ECompressError& e) {
      EXPECT_FALSE(c.expands) << c.limit;
      EXPECT_EQ(std::string(e.what()),
                "Corrupt compressed body: expands beyond " + std::to_string(c.limit) + " bytes");
    }
  }
  TBZip2Buffer buf;
  EXPECT_THROW(DecompressBuf(packed.data(), packed.size(), buf, 50000), ECompressError);
}

// 80 bytes that expand to kMaxStoredBody + 1 zero bytes: refused at the cap the
// dictionary reader passes.
TEST(BZip2, BombIsRefused) {
  static const char kBomb[] =
      "\x42\x5A\x68\x39\x31\x41\x59\x26\x53\x59\x0E\x09\xE2\xDF\x01\x5F\x8E\x40\x00\xC0"
      "\x00\x00\x08\x20\x00\x30\x80\x4D\x46\x42\xA0\x25\xA9\x0A\x80\x97\x31\x41\x59\x26"
      "\x53\x59\x3D\x70\x95\x51\x00\xA2\x73\xC0\x00\xE0\x00\x00\x08\x20\x00\x30\xCC\x05"
      "\x29\xA6\xA8\xA8\x84\xD8\x12\xA2\x13\xC5\xDC\x91\x4E\x14\x24\x08\x58\xD4\x3B\xC0";
  const std::string bomb(kBomb, sizeof kBomb - 1);
  try {
    DecompressString(bomb, kMaxStoredBody);
    ADD_FAILURE() << "the bomb expanded";
  } catch (const ECompressError& e) {
    EXPECT_EQ(std::string(e.what()), "Corrupt compressed body: expands beyond 67108864 bytes");
  }
}

}  // namespace
