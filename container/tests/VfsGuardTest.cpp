// The file layer's entry points are called by SQLite, C code that no
// exception may cross: with every allocation failing, each one answers an
// SQLite error code instead. This binary replaces the global allocator so
// that a test can make allocations fail on demand.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "container/ContainerVfs.h"
#include "container/OneFile.h"
#include "container/tests/TempFolder.h"

namespace {

bool fail_allocations = false;

// Makes every allocation of its scope fail.
class TFailingAllocations {
 public:
  TFailingAllocations() { fail_allocations = true; }
  ~TFailingAllocations() { fail_allocations = false; }
};

}  // namespace

void* operator new(std::size_t size) {
  if (!fail_allocations) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  }
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(ContainerVfsGuardTest, NoEntryPointLetsAnExceptionIntoSqlite) {
  RegisterContainerVfs();
  sqlite3_vfs* vfs = sqlite3_vfs_find(kContainerVfsName);
  ASSERT_NE(vfs, nullptr);
  TTempFolder dir;
  const std::string box = (dir.Path() / "Guard.box").string();
  std::vector<char> storage(static_cast<size_t>(vfs->szOsFile));
  sqlite3_file* file = reinterpret_cast<sqlite3_file*>(storage.data());
  const std::string name = box + "/guard.db";
  int flags = 0;
  ASSERT_EQ(vfs->xOpen(vfs, name.c_str(), file,
                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MAIN_DB, &flags),
            SQLITE_OK);
  // The entry closed under the file: telling its size fails, and saying why
  // takes memory.
  TVirtualFile* vf = reinterpret_cast<TVirtualFile*>(file);
  vf->Container->CloseEntry(vf->OpenIndex);
  sqlite3_int64 size = -1;
  char full[4096];
  int size_rc, full_rc;
  {
    TFailingAllocations failing;
    size_rc = file->pMethods->xFileSize(file, &size);
    full_rc =
        vfs->xFullPathname(vfs, "a/relative/name/longer/than/a/short/string.db", sizeof full, full);
  }
  EXPECT_EQ(size_rc, SQLITE_NOMEM);
  EXPECT_EQ(full_rc, SQLITE_NOMEM);
  // Without the failures both work again.
  EXPECT_EQ(vfs->xFullPathname(vfs, "/a/b.db", sizeof full, full), SQLITE_OK);
  EXPECT_STREQ(full, "/a/b.db");
  vf->OpenIndex = 0;  // closed already
  EXPECT_EQ(file->pMethods->xClose(file), SQLITE_OK);
  BaseList().Clear();
}

}  // namespace
