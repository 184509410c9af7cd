// The single-file container: file layout, entries, page moves and open errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "container/ContainerWindow.h"
#include "container/OneFile.h"
#include "container/tests/TempFolder.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/SysUtils.h"

namespace fs = std::filesystem;
using namespace onefile;

namespace {

// Reads the file as raw bytes so the tests can compare it byte for byte with an expected image.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates first, so a shorter case fully replaces a longer file written under the same path
// before it.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Byte i is (i * 31 + seed) % 251, so seed 1 gives 1, 32, 63, and so on. Different seeds give
// different data, so a page read from the wrong place or in the wrong order shows up when contents
// are compared.
std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed) % 251);
  return s;
}

// Read plus write access, the mode most tests open their entries with.
constexpr int32_t kRW = kGenericRead | kGenericWrite;

// Containers are shared through BaseList. TearDown runs before the members are destroyed, so
// clearing the list there closes every container before dir_ removes the folder, and none carries
// over into the next test.
class OneFileTest : public ::testing::Test {
 protected:
  void TearDown() override { BaseList().Clear(); }

  // Reads the whole entry from its start.
  std::string ReadAll(TEntireDataBase& c, int index) {
    // Origin 0 counts from the start. The buffer is sized by EntryLength, so the whole entry must
    // come back from this single read.
    EXPECT_EQ(c.SeekEntry(index, 0, 0), 0);
    std::string out(c.EntryLength(index), '\0');
    EXPECT_EQ(c.ReadEntry(index, out.data(), static_cast<int32_t>(out.size())),
              static_cast<int32_t>(out.size()));
    return out;
  }

  // Writes at the entry's current position. A short write fails the test, although only this
  // helper returns and the caller goes on.
  void Write(TEntireDataBase& c, int index, const std::string& data) {
    ASSERT_EQ(c.WriteEntry(index, data.data(), static_cast<int32_t>(data.size())),
              static_cast<int32_t>(data.size()));
  }

  // A fresh folder per test, so file names can repeat across tests.
  TTempFolder dir_;
};

TEST_F(OneFileTest, NewContainerIsTwoPagesAndFolderMeansDatabaseTmp) {
  // Neither "a" nor "b" exists yet, so FindContainer has to create the missing folders.
  const fs::path file = dir_.Path() / "a" / "b" / "box.dat";
  TEntireDataBase& c = TEntireDataBase::FindContainer(file.string());
  EXPECT_TRUE(fs::exists(file.parent_path()));
  EXPECT_EQ(c.PageCount(), 2);
  EXPECT_EQ(c.TableEnd(), 2);
  EXPECT_EQ(c.FirstDirPage(), -1);
  EXPECT_FALSE(c.Temporary());
  // Closes the container so the byte comparison below reads the file as it is left after closing.
  BaseList().Clear();

  // The expected image is two pages of zeros, with the header bytes below at the start of page 0
  // and eight 0xFF bytes at the start of page 1.
  std::string expected(2 * kPageSize, '\0');
  const char header[] = {'D', 'B', 'I', 'S', 1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, -1, -1, -1, -1};
  memcpy(expected.data(), header, sizeof header);
  memset(expected.data() + kPageSize, 0xFF, 8);
  EXPECT_TRUE(ReadFile(file) == expected);

  // A folder (with or without a trailing slash) means "Database.tmp" in it,
  // and the same file gives the same container.
  TEntireDataBase& d = TEntireDataBase::FindContainer(dir_.Path().string() + "/");
  EXPECT_EQ(d.FileName(), (dir_.Path() / "Database.tmp").string());
  EXPECT_TRUE(d.Temporary());
  // The same file is found by reference identity, and the count staying at 1 shows no second
  // instance was made.
  EXPECT_EQ(&TEntireDataBase::FindContainer((dir_.Path() / "Database.tmp").string()), &d);
  EXPECT_EQ(BaseList().Count(), 1u);
}

TEST_F(OneFileTest, EntriesKeepDataAcrossReopening) {
  const fs::path file = dir_.Path() / "keep.box";
  {
    TEntireDataBase& c = TEntireDataBase::FindContainer(file.string());
    int a = c.CreateEntry("Alpha.dat", kRW, kAttrNormal);
    // A read-only attribute is mixed with a flag. The query below returns only kAttrReadOnly, so
    // the flag part is not reported back.
    int b = c.CreateEntry("Beta.dat", kRW, kAttrReadOnly | kFlagWriteThrough);
    ASSERT_GE(a, 1);
    ASSERT_GE(b, 1);
    EXPECT_NE(a, b);
    Write(c, a, Pattern(10000, 1));
    Write(c, b, "beta");
    // The lookup ignores case, since "beta.DAT" finds "Beta.dat".
    EXPECT_EQ(c.EntryAttributes("beta.DAT"), static_cast<int32_t>(kAttrReadOnly));
    // Closing inside the block completes the file before its size is checked.
    BaseList().Clear();
  }
  // Every entry takes whole pages: Alpha's 10000 bytes need three and Beta's four bytes one. These
  // come on top of the two pages of a new container and one directory page.
  EXPECT_EQ(fs::file_size(file), static_cast<uintmax_t>(2 + 1 + 3 + 1) * kPageSize);
  TEntireDataBase& c = TEntireDataBase::FindContainer(file.string());
  EXPECT_TRUE(c.EntryExists("ALPHA.DAT"));
  EXPECT_FALSE(c.EntryExists("Gamma.dat"));
  // A failed existence check still sets the last error to ENOENT.
  EXPECT_EQ(ContainerLastError(), ENOENT);
  int a = c.OpenEntry("alpha.dat", kGenericRead, kAttrNormal);
  ASSERT_GE(a, 1);
  EXPECT_EQ(ReadAll(c, a), Pattern(10000, 1));
  // A missing name makes OpenEntry return -1 with ENOENT, and makes EntryAttributes return -1.
  EXPECT_EQ(c.OpenEntry("missing", kGenericRead, kAttrNormal), -1);
  EXPECT_EQ(ContainerLastError(), ENOENT);
  EXPECT_EQ(c.EntryAttributes("missing"), -1);
}

TEST_F(OneFileTest, CreatingAnExistingEntryReplacesItWithAnEmptyOne) {
  TEntireDataBase& c = TEntireDataBase::FindContainer((dir_.Path() / "r.box").string());
  int i = c.CreateEntry("Data.dat", kRW, kAttrNormal);
  Write(c, i, Pattern(9000, 2));
  // While the entry is open, re-creating it under a name differing only in case fails with EACCES,
  // and erasing it fails too.
  EXPECT_EQ(c.CreateEntry("DATA.dat", kRW, kAttrNormal), -1) << "open entries are not replaced";
  EXPECT_EQ(ContainerLastError(), EACCES);
  EXPECT_FALSE(c.EraseEntry("Data.dat"));
  c.CloseEntry(i);

  // The page count before re-creation, kept to show later that the file does not grow.
  const int32_t pages = c.PageCount();
  i = c.CreateEntry("DATA.dat", kRW, kAttrNormal);
  ASSERT_GE(i, 1);
  EXPECT_EQ(c.EntryLength(i), 0);
  EXPECT_EQ(c.DirEntryOf("data.dat")->FirstPage, -1);
  // Replacing the entry frees all of its pages. Every page from the table end up to the old count,
  // apart from the directory page, reads 0 in the chain.
  for (int32_t p = c.TableEnd(); p < pages; ++p) {
    if (p == c.FirstDirPage()) continue;
    EXPECT_EQ(c.PageChain(p), 0) << "page " << p;
  }
  // The freed pages are used again before the file grows.
  Write(c, i, Pattern(9000, 3));
  // Writing the same 9000 bytes again takes the freed pages back, so the page count is unchanged.
  EXPECT_EQ(c.PageCount(), pages);
  EXPECT_EQ(ReadAll(c, i), Pattern(9000, 3));
}

TEST_F(OneFileTest, WritingAndTruncatingUseAndFreeWholePages) {
  TEntireDataBase& c = TEntireDataBase::FindContainer((dir_.Path() / "t.box").string());
  int i = c.CreateEntry("E", kRW, kAttrNormal);
  Write(c, i, Pattern(5000, 4));
  // 5000 bytes take two pages, which the open record lists in chain order.
  ASSERT_EQ(c.OpenRecord(i)->Pages.size(), 2u);
  const int32_t first = c.OpenRecord(i)->Pages[0], second = c.OpenRecord(i)->Pages[1];
  // Each page's chain value names the next page, -1 ends the chain, and 0 (below) marks a free
  // page.
  EXPECT_EQ(c.PageChain(first), second);
  EXPECT_EQ(c.PageChain(second), -1);

  // Truncation cuts at the current position. At 4096 the entry keeps only its first page, which
  // becomes the chain's end, and the second page is freed.
  ASSERT_EQ(c.SeekEntry(i, 4096, 0), 4096);
  c.TruncateEntry(i);
  EXPECT_EQ(c.EntryLength(i), 4096);
  EXPECT_EQ(c.PageChain(second), 0);
  EXPECT_EQ(c.PageChain(first), -1);
  EXPECT_EQ(ReadAll(c, i), Pattern(4096, 4));

  // Truncating at 0 frees every page, clears the directory's first page to -1 and empties the open
  // record's page list.
  ASSERT_EQ(c.SeekEntry(i, 0, 0), 0);
  c.TruncateEntry(i);
  EXPECT_EQ(c.EntryLength(i), 0);
  EXPECT_EQ(c.PageChain(first), 0);
  EXPECT_EQ(c.DirEntryOf("E")->FirstPage, -1);
  EXPECT_TRUE(c.OpenRecord(i)->Pages.empty());

  // Overwriting in the middle keeps the length; writing on extends it.
  Write(c, i, Pattern(6000, 5));
  // Bytes 4000 to 4199 lie inside the 6000-byte entry, so the overwrite leaves the length at 6000.
  ASSERT_EQ(c.SeekEntry(i, 4000, 0), 4000);
  Write(c, i, std::string(200, 'x'));
  std::string expected = Pattern(6000, 5);
  expected.replace(4000, 200, std::string(200, 'x'));
  EXPECT_EQ(ReadAll(c, i), expected);
}

TEST_F(OneFileTest, OpensShareOnePositionAndSeeksStayInsideTheEntry) {
  TEntireDataBase& c = TEntireDataBase::FindContainer((dir_.Path() / "s.box").string());
  int i = c.CreateEntry("S", kRW, kAttrNormal);
  Write(c, i, "0123456789");
  // Opening an already open entry returns the same index and raises OpenCount. The position
  // belongs to the entry, so a seek through i moves what j reads.
  int j = c.OpenEntry("s", kGenericRead, kAttrNormal);
  EXPECT_EQ(i, j);
  EXPECT_EQ(c.OpenRecord(i)->OpenCount, 2);
  ASSERT_EQ(c.SeekEntry(i, 3, 0), 3);
  char buf[4] = {};
  EXPECT_EQ(c.ReadEntry(j, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "34");
  // Origin 1 is relative to the current position: reading 2 bytes from 3 leaves it at 5.
  EXPECT_EQ(c.SeekEntry(i, 0, 1), 5);

  // Origin 0 counts from the start and 2 from the end, and valid results lie in 0..10, the entry's
  // length. For example, -10 from the end gives 0, while 1 from the end gives 11 and fails with
  // EINVAL. An unknown origin such as 9 is no error: it returns the position unchanged.
  struct Case {
    int32_t offset;
    int origin;
    int32_t result;
  };
  for (const Case& k : {Case{10, 0, 10}, Case{11, 0, -1}, Case{0, 2, 10}, Case{1, 2, -1},
                        Case{-1, 0, -1}, Case{-10, 2, 0}, Case{-11, 2, -1}, Case{7, 9, 5}}) {
    // Every case starts at 5, so a failed seek can be told from one that moved.
    ASSERT_EQ(c.SeekEntry(i, 5, 0), 5);
    EXPECT_EQ(c.SeekEntry(i, k.offset, k.origin), k.result) << k.offset << "/" << k.origin;
    if (k.result < 0) {
      EXPECT_EQ(ContainerLastError(), EINVAL);
      EXPECT_EQ(c.SeekEntry(i, 0, 1), 5) << "a failed seek does not move";
    }
  }
  ASSERT_EQ(c.SeekEntry(i, 0, 2), 10);
  // At the end a read returns 0 bytes. From position 8 only 2 of the 4 bytes asked for remain.
  EXPECT_EQ(c.ReadEntry(i, buf, 4), 0);
  ASSERT_EQ(c.SeekEntry(i, 8, 0), 8);
  EXPECT_EQ(c.ReadEntry(i, buf, 4), 2);

  // Closing one of two opens keeps the record. The last close drops it, after which the index is
  // invalid: reads return -1 and set EBADF.
  c.CloseEntry(j);
  EXPECT_EQ(c.OpenRecord(i)->OpenCount, 1);
  c.CloseEntry(i);
  EXPECT_EQ(c.OpenRecord(i), nullptr);
  EXPECT_EQ(c.ReadEntry(i, buf, 1), -1);
  EXPECT_EQ(ContainerLastError(), EBADF);
}

TEST_F(OneFileTest, NamesMustFitTheirSlot) {
  TEntireDataBase& c = TEntireDataBase::FindContainer((dir_.Path() / "n.box").string());
  // Names of 1 to 63 bytes are accepted. A 64-byte name, an empty name or one with an embedded NUL
  // is refused with -1.
  EXPECT_GE(c.CreateEntry(std::string(63, 'n'), kRW, kAttrNormal), 1);
  EXPECT_EQ(c.CreateEntry(std::string(64, 'n'), kRW, kAttrNormal), -1);
  EXPECT_EQ(c.CreateEntry("", kRW, kAttrNormal), -1);
  EXPECT_EQ(c.CreateEntry(std::string("a\0b", 3), kRW, kAttrNormal), -1);
  // 33 entries need a second directory page.
  for (int k = 0; k < 33; ++k)
    c.CloseEntry(c.CreateEntry("entry" + std::to_string(k), kRW, kAttrNormal));
  const int32_t first_dir = c.FirstDirPage();
  // The first directory page now chains to another page rather than ending the chain.
  EXPECT_NE(c.PageChain(first_dir), -1);
  // entry32, the last one created, is erased, while the others stay findable regardless of case.
  EXPECT_TRUE(c.EraseEntry("entry32"));
  EXPECT_FALSE(c.EntryExists("entry32"));
  EXPECT_TRUE(c.EntryExists("ENTRY31"));
}

// The 1025th page makes the table grow: the page after the table moves to the
// end and whatever pointed at it follows (the header's directory link, a
// chain predecessor, an entry's first page, open entries); a chain that was
// being extended after the moved page goes on from its new place.
TEST_F(OneFileTest, GrowingTheTableMovesThePageAfterIt) {
  const fs::path file = dir_.Path() / "big.box";
  TEntireDataBase& c = TEntireDataBase::FindContainer(file.string());
  int a = c.CreateEntry("A", kRW, kAttrNormal);
  // The first entry's creation puts the directory on page 2, right after the table, which makes it
  // the page the first growth moves.
  ASSERT_EQ(c.FirstDirPage(), 2);
  // Gap takes page 3 and A takes page 4. Erasing Gap frees page 3, so A's next page reuses it,
  // giving the chain 4 then 3 checked below.
  int gap = c.CreateEntry("Gap", kRW, kAttrNormal);
  Write(c, gap, Pattern(kPageSize, 5));
  Write(c, a, Pattern(kPageSize, 6));
  c.CloseEntry(gap);
  ASSERT_TRUE(c.EraseEntry("Gap"));
  Write(c, a, Pattern(kPageSize, 7));
  ASSERT_EQ(c.OpenRecord(a)->Pages, (std::vector<int32_t>{4, 3}));
  std::string expected_a = Pattern(kPageSize, 6) + Pattern(kPageSize, 7);

  int b = c.CreateEntry("B", kRW, kAttrNormal);
  std::string expected_b;
  // Writes just enough pages to reach page_count, assuming every page B gains extends the file.
  // For example, the file holds 5 pages when B is created, so filling to 1024 writes 1019 pages.
  auto fill_b_to = [&](int32_t page_count, int seed) {
    const std::string data =
        Pattern(static_cast<size_t>(page_count - c.PageCount()) * kPageSize, seed);
    Write(c, b, data);
    expected_b += data;
    ASSERT_EQ(c.PageCount(), page_count);
  };
  fill_b_to(1024, 8);
  expected_b += Pattern(kPageSize, 9);
  Write(c, b, Pattern(kPageSize, 9));  // the 1025th page: the directory page moves
  // Growth adds two pages. The old directory page 2 moves to 1024 and B's new page lands at 1025.
  // Page 2 now belongs to the table and reads -1.
  EXPECT_EQ(c.PageCount(), 1026);
  EXPECT_EQ(c.TableEnd(), 3);
  EXPECT_EQ(c.FirstDirPage(), 1024);
  EXPECT_EQ(c.PageChain(2), -1);
  // Open records keep their directory page, and the move updates both of them to 1024.
  EXPECT_EQ(c.OpenRecord(b)->DirPage, 1024);
  EXPECT_EQ(c.OpenRecord(a)->DirPage, 1024);
  EXPECT_EQ(c.OpenRecord(b)->Pages.back(), 1025);

  // The next growth moves page 3: A's last page, which A is about to extend.
  fill_b_to(2048, 10);
  // A's new page is the 2049th, which grows the table again. Page 3, A's last page, moves to 2048,
  // and A's chain continues from there with the new page 2049.
  Write(c, a, Pattern(kPageSize, 11));
  expected_a += Pattern(kPageSize, 11);
  EXPECT_EQ(c.TableEnd(), 4);
  EXPECT_EQ(c.OpenRecord(a)->Pages, (std::vector<int32_t>{4, 2048, 2049}));
  EXPECT_EQ(c.PageChain(4), 2048);
  EXPECT_EQ(c.PageChain(2048), 2049);
  // Old page 3 is now part of the table.
  EXPECT_EQ(c.PageChain(3), -1);

  // And the one after moves page 4, A's first page.
  fill_b_to(3072, 12);
  // At the 3073rd page, page 4, A's first, moves to 3072. The directory entry's FirstPage follows
  // it, and A's new page is 3073.
  Write(c, a, Pattern(kPageSize, 13));
  expected_a += Pattern(kPageSize, 13);
  EXPECT_EQ(c.TableEnd(), 5);
  EXPECT_EQ(c.DirEntryOf("A")->FirstPage, 3072);
  EXPECT_EQ(c.OpenRecord(a)->Pages, (std::vector<int32_t>{3072, 2048, 2049, 3073}));
  // Full reads of both entries confirm that each moved page took its data along.
  EXPECT_TRUE(ReadAll(c, a) == expected_a);
  EXPECT_TRUE(ReadAll(c, b) == expected_b);
  BaseList().Clear();

  // The file passes the checks of a fresh open and reads the same.
  TEntireDataBase& d = TEntireDataBase::FindContainer(file.string());
  // 3074 pages: 0 to 3073, as left by the last write.
  EXPECT_EQ(d.PageCount(), 3074);
  int a2 = d.OpenEntry("A", kGenericRead, kAttrNormal);
  EXPECT_TRUE(ReadAll(d, a2) == expected_a);
  int b2 = d.OpenEntry("B", kGenericRead, kAttrNormal);
  EXPECT_TRUE(ReadAll(d, b2) == expected_b);
}

TEST_F(OneFileTest, FilesThatAreNoContainerAreRefused) {
  // The same two-page image a new container writes. Each case below spoils one part of it.
  std::string two_pages(2 * kPageSize, '\0');
  const char header[] = {'D', 'B', 'I', 'S', 1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, -1, -1, -1, -1};
  memcpy(two_pages.data(), header, sizeof header);
  memset(two_pages.data() + kPageSize, 0xFF, 8);
  // Returns a copy with bytes overwritten at the given offset, leaving the length unchanged.
  auto patched = [&](size_t at, std::string bytes) {
    std::string s = two_pages;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  struct Case {
    std::string bytes;
    const char* message;
  };
  // Each spoiled file is paired with the exception message it must raise. The 100-byte file is too
  // short for any page, and the last case zeroes the start of page 1.
  const Case cases[] = {
      {std::string(100, 'D'), "Invalid base file"},
      {patched(0, "DBIX"), "Incorrect base signature"},
      {patched(4, std::string("\2\0\0\0", 4)), "Incorrect base version"},
      {patched(8, std::string("\5\0\0\0", 4)), "Wrong base size"},
      {patched(12, std::string("\3\0\0\0", 4)), "Damaged base file"},
      {patched(16, std::string("\1\0\0\0", 4)), "Damaged base file"},
      {patched(kPageSize, std::string("\0\0\0\0", 4)), "Damaged base file"},
  };
  // Every case reuses one path. A refusal must leave nothing in BaseList and the file's bytes
  // untouched.
  for (const Case& k : cases) {
    const fs::path file = dir_.Path() / "bad.box";
    WriteFile(file, k.bytes);
    try {
      TEntireDataBase::FindContainer(file.string());
      ADD_FAILURE() << "opened: " << k.message;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), k.message);
    }
    EXPECT_EQ(BaseList().Count(), 0u);
    EXPECT_TRUE(ReadFile(file) == k.bytes) << "a refused file is left as it was: " << k.message;
  }
}

TEST_F(OneFileTest, AContainerLockedByAnotherOpenIsRefused) {
  const fs::path file = dir_.Path() / "locked.box";
  // Creating the container and then clearing the list leaves a valid, closed file on disk.
  TEntireDataBase::FindContainer(file.string());
  BaseList().Clear();
  int fd = ::open(file.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // A zeroed flock with length 0 locks the whole file. OFD locks belong to the open file
  // description, so they conflict with the container's own open even within this process.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  // The held lock makes FindContainer throw EOSError without registering a container.
  EXPECT_THROW(TEntireDataBase::FindContainer(file.string()), EOSError);
  EXPECT_EQ(BaseList().Count(), 0u);
  ::close(fd);
  // Closing the descriptor drops its lock, and the open then succeeds.
  EXPECT_NO_THROW(TEntireDataBase::FindContainer(file.string()));
}

TEST_F(OneFileTest, ClosingDropsDeleteOnCloseEntriesAndTemporaryFiles) {
  // The upper-case .TMP extension still marks the container as temporary, as the next check shows.
  const fs::path file = dir_.Path() / "work.TMP";
  TEntireDataBase& c = TEntireDataBase::FindContainer(file.string());
  EXPECT_TRUE(c.Temporary());
  int keep = c.CreateEntry("keep", kRW, kAttrNormal);
  int gone = c.CreateEntry("gone", kRW, kAttrTemporary);
  c.CloseEntry(gone);
  // Reopened with delete-on-close, so closing it erases the entry even though it was written to.
  gone = c.OpenEntry("gone", kRW, kFlagDeleteOnClose | kAttrTemporary);
  Write(c, gone, "x");
  c.CloseEntry(gone);
  EXPECT_FALSE(c.EntryExists("gone"));
  // keep is still open and holds data, yet clearing the list deletes a temporary container's file
  // anyway.
  Write(c, keep, "y");
  EXPECT_TRUE(fs::exists(file));
  BaseList().Clear();
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace

namespace {

// Runs what the window layer has queued (twice: a handler may post again).
bool Pump() {
  int exit_code = 0;
  // ProcessPending returns false when it meets a quit request, so Pump is true only if neither
  // pass met one. The exit code is ignored here.
  return ProcessPending(exit_code) && ProcessPending(exit_code);
}

class ReleaseTest : public OneFileTest {};

TEST_F(ReleaseTest, ATemporaryContainerGoesWithItsLastEntry) {
  const fs::path file = dir_.Path() / "Updates.tmp";
  TEntireDataBase& c = TEntireDataBase::FindContainer(file.string());
  int i = c.CreateEntry("Tables.db", kRW, kAttrNormal);
  // Closing j alone queues a release that finds Tables.db still open.
  int j = c.CreateEntry("Tables.db-journal", kRW, kAttrNormal);
  c.CloseEntry(j);
  ASSERT_TRUE(Pump());
  EXPECT_EQ(BaseList().Count(), 1u) << "an entry is still open";

  // Closed and opened again before the release message runs: it stays.
  c.CloseEntry(i);
  // Reopening before the queued release runs keeps the container.
  i = c.OpenEntry("Tables.db", kRW, kAttrNormal);
  ASSERT_TRUE(Pump());
  EXPECT_EQ(BaseList().Count(), 1u);
  EXPECT_TRUE(fs::exists(file));

  // With the last entry closed, the release removes the temporary container from the list and
  // deletes its file.
  c.CloseEntry(i);
  ASSERT_TRUE(Pump());
  EXPECT_EQ(BaseList().Count(), 0u);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(ReleaseTest, EveryReleaseRunsAndAQuitRequestSurvivesIt) {
  TEntireDataBase& a = TEntireDataBase::FindContainer((dir_.Path() / "a.tmp").string());
  TEntireDataBase& b = TEntireDataBase::FindContainer((dir_.Path() / "b.box").string());
  int ia = a.CreateEntry("x", kRW, kAttrNormal);
  int ib = b.CreateEntry("y", kRW, kAttrNormal);
  a.CloseEntry(ia);
  b.CloseEntry(ib);  // its release is queued behind a's, which dispatches it
  // The quit is posted behind both queued releases.
  PostQuitMessage(7);
  int exit_code = 0;
  // The quit is reported by returning false with code 7, and both releases still run, in this pass
  // or in the Pump that follows.
  EXPECT_FALSE(ProcessPending(exit_code));
  EXPECT_EQ(exit_code, 7);
  ASSERT_TRUE(Pump());
  EXPECT_EQ(BaseList().Count(), 0u);
  EXPECT_FALSE(fs::exists(dir_.Path() / "a.tmp"));
  // b.box is not temporary, so it is released but kept: two pages plus the directory page, with
  // the empty entry y taking no data page.
  EXPECT_EQ(fs::file_size(dir_.Path() / "b.box"), static_cast<uintmax_t>(3 * kPageSize));
}

}  // namespace

namespace {

// A window of the test whose messages fail the way `what` says.
struct TFailingWindow {
  enum class TWhat { Abort, Error } What = TWhat::Abort;
  HWND Handle = 0;
  int Calls = 0;
  // Stores this object as the window's user data, read back in WndProc. Copies are deleted because
  // the window holds a raw pointer to this object.
  TFailingWindow() { Handle = CreateWindow(kStaticClass, "", &TFailingWindow::WndProc, this); }
  ~TFailingWindow() { DestroyWindow(Handle); }
  TFailingWindow(const TFailingWindow&) = delete;
  TFailingWindow& operator=(const TFailingWindow&) = delete;
  // Counts every message and always throws, either EAbort or a plain Exception with a fixed text.
  static LRESULT WndProc(HWND window, UINT, WPARAM, LPARAM) {
    auto* self = static_cast<TFailingWindow*>(GetWindowUserData(window));
    ++self->Calls;
    if (self->What == TWhat::Abort) throw EAbort();
    throw Exception("an unrelated failure");
  }
};

class ContainerWindowTest : public ReleaseTest {
 protected:
  void SetUp() override {
    // Message boxes are recorded instead of shown and answered with IDOK, so the test sees which
    // errors got reported.
    SetMessageBoxHandler([this](HWND, const std::string& text, const std::string&, unsigned) {
      shown_.push_back(text);
      return IDOK;
    });
  }
  void TearDown() override {
    // The handler is reset before the base class clears the containers.
    SetMessageBoxHandler(nullptr);
    ReleaseTest::TearDown();
  }
  std::vector<std::string> shown_;
};

TEST_F(ContainerWindowTest, AMessageDispatchedByAReleaseOrAFlushKeepsItsOwnErrors) {
  TFailingWindow other;
  const fs::path file = dir_.Path() / "Updates.tmp";
  for (TFailingWindow::TWhat what : {TFailingWindow::TWhat::Abort, TFailingWindow::TWhat::Error}) {
    SCOPED_TRACE(what == TFailingWindow::TWhat::Abort ? "abort" : "error");
    other.What = what;
    other.Calls = 0;
    shown_.clear();
    // The release runs the message posted after it, then releases all the same.
    TEntireDataBase& c = TEntireDataBase::FindContainer(file.string());
    c.CloseEntry(c.CreateEntry("Tables.db", kRW, kAttrNormal));
    // Posted after the release that CloseEntry queued, so the release's own dispatch runs it, as
    // Calls == 1 confirms.
    PostMessage(other.Handle, WM_USER, 0, 0);
    ASSERT_TRUE(Pump());
    EXPECT_EQ(other.Calls, 1);
    EXPECT_EQ(BaseList().Count(), 0u);
    EXPECT_FALSE(fs::exists(file));
    // So does a flush tick.
    TEntireDataBase& d = TEntireDataBase::FindContainer(file.string());
    const int i = d.CreateEntry("Tables.db", kRW, kAttrNormal);
    TContainerWindow window(&d);
    PostMessage(other.Handle, WM_USER, 0, 0);
    // The timer message is sent synchronously to the container window. The flush it triggers
    // dispatches the pending message, bringing Calls to 2.
    SendMessage(window.Handle, WM_TIMER, 1, 0);
    EXPECT_EQ(other.Calls, 2);
    d.CloseEntry(i);
    ASSERT_TRUE(Pump());
    EXPECT_EQ(BaseList().Count(), 0u);
    // EAbort shows nothing. A plain Exception is shown once per dispatch, giving two boxes with
    // its text.
    if (what == TFailingWindow::TWhat::Abort)
      EXPECT_TRUE(shown_.empty()) << shown_.front();
    else
      EXPECT_EQ(shown_, std::vector<std::string>(2, "an unrelated failure"));
  }
}

TEST_F(ReleaseTest, AContainerInUseIsNotDeleted) {
  const fs::path file = dir_.Path() / "Updates.tmp";
  // Deleting a container file that does not exist raises no error.
  EXPECT_NO_THROW(DeleteContainerFile(file.string()));  // none there

  TEntireDataBase& c = TEntireDataBase::FindContainer(file.string());
  int i = c.CreateEntry("Tables.db", kRW, kAttrNormal);
  try {
    // With an entry open, deletion throws EOSError with EBUSY and leaves the file in place.
    DeleteContainerFile(file.string());
    ADD_FAILURE() << "deleted a container in use";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, EBUSY);
  }
  EXPECT_TRUE(fs::exists(file));

  // Its last entry closed, the container goes even before its release runs.
  c.CloseEntry(i);
  // Deleting after the last close, but before the queued release runs, closes and removes the
  // container. The later Pump still runs that release without error.
  DeleteContainerFile(file.string());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(BaseList().Count(), 0u);
  EXPECT_TRUE(Pump());

  // Held by another open file description (another process, as it were).
  const fs::path other = dir_.Path() / "other.box";
  TEntireDataBase::FindContainer(other.string());
  BaseList().Clear();
  // Another OFD lock on the same file: deletion throws while it is held and succeeds once the
  // descriptor is closed.
  int fd = ::open(other.c_str(), O_RDWR);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  EXPECT_THROW(DeleteContainerFile(other.string()), EOSError);
  ::close(fd);
  DeleteContainerFile(other.string());
  EXPECT_FALSE(fs::exists(other));
}

}  // namespace
