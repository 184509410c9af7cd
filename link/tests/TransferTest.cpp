// The transfer buffer: layout, growth and the read checks, in one process.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/LinkShared.h"
#include "link/tests/TestSupport.h"

namespace {

// The bytes of a buffer, as a peer would map them.
std::vector<uint8_t> Peek(int32_t number) {
  TSharedMemory view = TSharedMemory::OpenReadOnly(SharedMemoryName(Format("Transfer%d", number)));
  return std::vector<uint8_t>(view.Data(), view.Data() + view.Size());
}

TEST(TransferMan, BufferLayoutIsTheWireFormat) {
  TTransferMan t;
  EXPECT_EQ(t.WriteCapacity(), 6u);
  EXPECT_EQ(Peek(t.WriteID()), std::vector<uint8_t>(6, 0));
  int32_t first = t.WriteID();

  t.ResetWrite();
  t.WriteInteger(101, -2);
  EXPECT_EQ(t.WriteCapacity(), 16u);  // exactly what the item needs
  EXPECT_NE(t.WriteID(), first);
  t.WriteStatus(1);
  t.WriteWideString(116, u"A\u0416");
  t.WriteWideString(117, u"");
  t.WriteDouble(122, 1.5);
  const std::vector<uint8_t> expected = {
      1,   0, 0, 0,                                                  // status
      101, 0, 4, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF,                    // Integer -2
      116, 0, 4, 0, 0, 0, 'A',  0,    0x16, 0x04,                    // WideString
      117, 0, 0, 0, 0, 0,                                            // empty WideString
      122, 0, 8, 0, 0, 0, 0,    0,    0,    0,    0, 0, 0xF8, 0x3F,  // Double
      0,   0};                                                       // terminator
  EXPECT_EQ(Peek(t.WriteID()), expected);
  EXPECT_EQ(t.WriteCapacity(), expected.size());
  // The old buffers' names are gone; only the current one remains.
  EXPECT_THROW(Peek(first), EOSError);
}

TEST(TransferMan, ReadsBackInOrderAndChecksIds) {
  TTransferMan writer, reader;
  writer.ResetWrite();
  writer.WriteStatus(1);
  writer.WriteInteger(1, 0x1234);
  writer.WriteWideString(4, u"");
  writer.WriteDouble(122, -0.5);
  writer.WriteInteger(120, 0x100);  // low byte 0: false

  reader.OpenRead(writer.WriteID(), 77);
  EXPECT_EQ(reader.ReadStatus(), 1);
  try {
    reader.ReadWideString(4);  // the next item is 1
    ADD_FAILURE();
  } catch (const ELocal& e) {
    EXPECT_EQ(e.HelpContext, 5);
    EXPECT_EQ(e.Message(), "Wrong read ID. Query 77");
  }
  EXPECT_EQ(reader.ReadPos(), 4u);  // nothing was read
  EXPECT_EQ(reader.ReadInteger(1), 0x1234);
  EXPECT_EQ(reader.ReadWideString(4), u"");
  EXPECT_EQ(reader.ReadDouble(122), -0.5);
  EXPECT_FALSE(reader.ReadBoolean(120));
  // The terminator is no item.
  EXPECT_THROW(reader.ReadInteger(0), ELocal);

  // The same number again reuses the view and starts over.
  reader.OpenRead(writer.WriteID(), -3);
  EXPECT_EQ(reader.ReadInteger(1), 0x1234);
}

TEST(TransferMan, BadBufferNumbersAreLinkErrors) {
  TTransferMan t;
  struct Case {
    int32_t number;
    int code;
    std::string text;
  };
  const Case cases[] = {
      {0, 4, "Empty read buffer. Query -9"},
      {INT32_MAX, 3, "Read transfer buffer failed: No such file or directory"},
      {-5, 3, "Read transfer buffer failed: No such file or directory"},
  };
  for (const Case& c : cases) {
    try {
      t.OpenRead(c.number, -9);
      ADD_FAILURE() << c.number;
    } catch (const ELocal& e) {
      EXPECT_EQ(e.HelpContext, c.code);
      EXPECT_EQ(e.Message(), c.text);
    }
  }
  // Nothing is open after a failure: reading the status is an error, not a crash.
  EXPECT_THROW(t.ReadStatus(), ELocal);
}

TEST(TransferMan, CounterIsSharedAndNeverRepeats) {
  TTransferMan a, b;
  std::vector<int32_t> seen;
  for (int i = 0; i < 5; ++i) {
    a.Grow(8 + static_cast<size_t>(i));
    seen.push_back(a.WriteID());
    b.Grow(8);
    seen.push_back(b.WriteID());
  }
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
}

TEST(TransferMan, DestructionRemovesTheBufferName) {
  int32_t number;
  {
    TTransferMan t;
    t.ResetWrite();
    t.WriteInteger(1, 1);
    number = t.WriteID();
    EXPECT_NO_THROW(Peek(number));
  }
  EXPECT_THROW(Peek(number), EOSError);
}

TEST(TransferMan, NumbersWhoseNamesAreTakenAreSkippedNotOpened) {
  // Somebody (another user, in the attack this guards against) took the names
  // of the next numbers, open to all.
  TSharedCounter counter("TransferID");
  const int32_t first = *counter.Word();
  std::vector<std::string> taken;
  int32_t taken_number = 0;
  for (int32_t n = first; n < first + 300; ++n) {
    const std::string name = SharedMemoryName(Format("Transfer%d", static_cast<int>(n)));
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) continue;  // a parallel test's buffer
    fchmod(fd, 0666);
    close(fd);
    taken.push_back(name);
    if (taken_number == 0) taken_number = n;
  }
  {
    TTransferMan t;
    t.ResetWrite();
    t.WriteWideString(1, u"mine");
    EXPECT_GE(t.WriteID(), first + 300);
    TTransferMan reader;
    reader.OpenRead(t.WriteID(), 1);
    EXPECT_EQ(reader.ReadWideString(1), u"mine");
    // A taken name is never read as an argument buffer either.
    ASSERT_NE(taken_number, 0);
    EXPECT_THROW(reader.OpenRead(taken_number, 1), ELocal);
  }
  for (const std::string& name : taken) shm_unlink(name.c_str());
}

TEST(TransferMan, AnswersAreReadFromWhatCameWithTheReply) {
  TTransferMan callee, caller;
  callee.WriteStatus(kStatusSuccess);
  callee.ResetWrite();
  callee.WriteInteger(20, 7);
  callee.WriteWideString(21, u"answer");
  const uint8_t* data = callee.WriteBuffer();
  std::vector<uint8_t> answer(data, data + callee.AnswerSize());
  caller.OpenAnswer(answer, -5);
  EXPECT_EQ(caller.ReadStatus(), kStatusSuccess);
  EXPECT_EQ(caller.ReadInteger(20), 7);
  EXPECT_EQ(caller.ReadWideString(21), u"answer");
  // Cut short: every read stays inside what came.
  answer.resize(answer.size() - 6);
  caller.OpenAnswer(answer, -5);
  EXPECT_EQ(caller.ReadInteger(20), 7);
  EXPECT_THROW(caller.ReadWideString(21), ELocal);
  for (size_t size : {size_t{0}, size_t{3}}) {
    try {
      caller.OpenAnswer(std::vector<uint8_t>(size), -5);
      ADD_FAILURE() << size;
    } catch (const ELocal& e) {
      EXPECT_EQ(e.HelpContext, 4);
      EXPECT_EQ(e.Message(), "Empty read buffer. Query -5");
    }
  }
}

}  // namespace
