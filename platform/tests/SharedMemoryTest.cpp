// Named shared memory and the shared counters.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "platform/SharedMemory.h"
#include "platform/SysUtils.h"

namespace {

TEST(SharedMemory, NamesArePerUser) {
  EXPECT_EQ(SharedMemoryName("TransferID"), Format("/dicorum-%u-TransferID", getuid()));
}

TEST(SharedMemory, CreateOpenAndUnlink) {
  const std::string name = SharedMemoryName(Format("Test%d", getpid()));
  {
    TSharedMemory writer = TSharedMemory::Create(name, 10);
    EXPECT_EQ(writer.Size(), 10u);
    memcpy(writer.Data(), "abc", 3);
    try {
      TSharedMemory::Create(name, 10);
      ADD_FAILURE() << "a name is never taken twice";
    } catch (const EOSError& e) {
      EXPECT_EQ(e.ErrorCode, EEXIST);
    }
    TSharedMemory reader = TSharedMemory::OpenReadOnly(name);
    EXPECT_EQ(reader.Size(), 10u);
    EXPECT_EQ(memcmp(reader.Data(), "abc\0", 4), 0);
    EXPECT_TRUE(UnlinkSharedMemory(name));
    // A view outlives the name.
    EXPECT_EQ(reader.Data()[1], 'b');
  }
  EXPECT_FALSE(UnlinkSharedMemory(name));
  try {
    TSharedMemory::OpenReadOnly(name);
    ADD_FAILURE();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, ENOENT);
  }
}

TEST(SharedCounter, StartsAtOneAndIsShared) {
  const std::string suffix = Format("TestCounter%d", getpid());
  {
    TSharedCounter first(suffix);
    EXPECT_EQ(first.Next(), 1);
    TSharedCounter second(suffix);  // opens it: no reset
    EXPECT_EQ(second.Next(), 2);
    EXPECT_EQ(first.Next(), 3);
    // Past the largest value it starts again at 1, never at 0 or below.
    *first.Word() = INT32_MAX;
    EXPECT_EQ(first.Next(), INT32_MAX);
    EXPECT_EQ(second.Next(), 1);
  }
  UnlinkSharedMemory(SharedMemoryName(suffix));
}

}  // namespace
