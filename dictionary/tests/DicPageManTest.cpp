// Slotted pages and the page scrambler.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dictionary/PageMan.h"

namespace {

TEST(DicPageManTest, ItemsArePackedFromTheEndDownwards) {
  std::vector<uint8_t> page(512, 0);
  TPageMan pm(512);
  pm.Page = page.data();
  EXPECT_EQ(pm.FreeSpace(), 512 - 4);
  uint8_t* a = pm.AddItem(10);
  uint8_t* empty = pm.AddItem(0);
  uint8_t* b = pm.AddItem(3);
  EXPECT_EQ(a, page.data() + 502);
  EXPECT_EQ(empty, page.data() + 502);
  EXPECT_EQ(b, page.data() + 499);
  ASSERT_EQ(pm.ItemCount(), 3);
  EXPECT_EQ(pm.ItemLength(0), 10);
  EXPECT_EQ(pm.ItemLength(1), 0);
  EXPECT_EQ(pm.ItemLength(2), 3);
  EXPECT_EQ(pm.ItemPtr(2), b);
  // Lowest item at 499, three slots, the next slot reserved.
  EXPECT_EQ(pm.FreeSpace(), 499 - 6 - 4);
  EXPECT_EQ(page[0], 3);
  EXPECT_EQ(page[2] | page[3] << 8, 502);
  // An item that takes all the free space leaves none.
  pm.AddItem(pm.FreeSpace());
  EXPECT_EQ(pm.FreeSpace(), -2);
  for (int i = 0; i < pm.ItemCount(); ++i) EXPECT_TRUE(pm.ItemInside(i));
}

TEST(DicPageManTest, DamagedDirectoriesAreDetected) {
  std::vector<uint8_t> page(512, 0);
  TPageMan pm(512);
  pm.Page = page.data();
  pm.AddItem(8);
  pm.AddItem(8);
  ASSERT_TRUE(pm.DirectoryFits());
  // An item reaching into the directory.
  page[4] = 4;
  page[5] = 0;
  EXPECT_FALSE(pm.ItemInside(1));
  // An item that ends above the start of the one before it.
  page[4] = uint8_t(505 & 0xFF);
  page[5] = uint8_t(505 >> 8);
  EXPECT_FALSE(pm.ItemInside(1));
  // A count whose directory runs past the page.
  page[0] = 0xFF;  // 255 slots still end inside the page
  page[1] = 0x00;
  EXPECT_TRUE(pm.DirectoryFits());
  page[0] = 0x00;  // 256 do not
  page[1] = 0x01;
  EXPECT_FALSE(pm.DirectoryFits());
}

TEST(DicPageManTest, ReadsAndWritesAdvanceTheAddress) {
  uint8_t buffer[32] = {};
  uint8_t* w = buffer;
  TPageMan::WriteU32(w, 0x01020304);
  TPageMan::WriteBytes(w, "ab");
  TPageMan::WriteWide(w, u"Жx");
  EXPECT_EQ(w, buffer + 10);
  EXPECT_EQ(buffer[0], 0x04);  // little-endian
  const uint8_t* r = buffer;
  EXPECT_EQ(TPageMan::ReadU32(r), 0x01020304u);
  EXPECT_EQ(TPageMan::ReadBytes(r, 2), "ab");
  EXPECT_EQ(TPageMan::ReadWide(r, 2), u"Жx");
  EXPECT_EQ(r, buffer + 10);
}

TEST(DicPageManTest, ScramblingTwiceGivesThePageBack) {
  uint32_t key[32];
  for (uint32_t i = 0; i < 32; ++i) key[i] = i * 0x9E3779B9u;
  std::vector<uint8_t> page(8192);
  for (size_t i = 0; i < page.size(); ++i) page[i] = uint8_t(i * 7);
  const std::vector<uint8_t> original = page;
  ScramblePage(page.data(), 8192, 5, key);
  EXPECT_NE(page, original);
  std::vector<uint8_t> other_page = original;
  ScramblePage(other_page.data(), 8192, 6, key);
  EXPECT_NE(other_page, page) << "the keystream depends on the page number";
  ScramblePage(page.data(), 8192, 5, key);
  EXPECT_EQ(page, original);
}

TEST(DicPageManTest, KeystreamFollowsTheFormat) {
  // A zero page scrambled shows the keystream itself. Words 11..21 of the key
  // enter it; the others must not.
  uint32_t key[32] = {};
  std::vector<uint8_t> a(512, 0), b(512, 0);
  ScramblePage(a.data(), 512, 1, key);
  key[0] = key[10] = key[22] = key[31] = 0xFFFFFFFF;
  ScramblePage(b.data(), 512, 1, key);
  EXPECT_EQ(a, b);
  key[11] = 1;
  ScramblePage(b.data(), 512, 1, key);  // b now holds the xor of two keystreams
  uint32_t w0, w11, w71;
  std::memcpy(&w0, b.data(), 4);
  std::memcpy(&w11, b.data() + 44, 4);
  std::memcpy(&w71, b.data() + 4 * 71, 4);
  EXPECT_EQ(w0, 1u);
  EXPECT_EQ(w11, 1u);
  // Word 71 takes in word 0 (71 mod 11 = 5, so its own key word is unchanged).
  EXPECT_EQ(w71, 1u);
  // The spread word: page 1 reversed is 0x80 in every byte; page 0x100 is like page 0.
  std::vector<uint8_t> p0(512, 0), p256(512, 0);
  ScramblePage(p0.data(), 512, 0, key);
  ScramblePage(p256.data(), 512, 256, key);
  EXPECT_EQ(p0, p256);
  std::vector<uint8_t> p1(512, 0);
  ScramblePage(p1.data(), 512, 1, key);
  uint32_t x0, x1;
  std::memcpy(&x0, p0.data(), 4);
  std::memcpy(&x1, p1.data(), 4);
  EXPECT_EQ(x0 ^ x1, 0x80808080u);
}

TEST(DicPageManTest, PageSizesTheReaderAccepts) {
  for (uint32_t size : {512u, 1024u, 4096u, 8192u, 65536u}) EXPECT_TRUE(IsValidPageSize(size));
  for (uint32_t size : {0u, 256u, 1000u, 8191u, 131072u}) EXPECT_FALSE(IsValidPageSize(size));
}

}  // namespace
