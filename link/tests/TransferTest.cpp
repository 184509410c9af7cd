// The transfer buffer: layout, growth and the read checks, in one process.
#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/LinkShared.h"
#include "link/tests/TestSupport.h"

namespace {

// The bytes a call sends (or an answer carries), as the peer receives them.
std::vector<uint8_t> Sent(const TTransferMan& t) {
  return std::vector<uint8_t>(t.WriteBuffer(), t.WriteBuffer() + t.AnswerSize());
}

// The names of this user's objects in /dev/shm, but for the session's own
// two, which other tests running beside this one make and remove.
std::vector<std::string> SharedObjects() {
  const std::string prefix = Format("dicorum-%u-", static_cast<unsigned>(getuid()));
  std::vector<std::string> names;
  if (DIR* dir = opendir("/dev/shm")) {
    while (dirent* entry = readdir(dir))
      if (strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0 &&
          prefix + "Session" != entry->d_name && prefix + "Windows" != entry->d_name)
        names.push_back(entry->d_name);
    closedir(dir);
  }
  return names;
}

TEST(TransferMan, BufferLayoutIsTheWireFormat) {
  TTransferMan t;
  EXPECT_EQ(t.WriteCapacity(), 6u);
  EXPECT_EQ(std::vector<uint8_t>(t.WriteBuffer(), t.WriteBuffer() + 6), std::vector<uint8_t>(6, 0));
  int32_t first = t.WriteID();

  t.ResetWrite();
  t.WriteInteger(101, -2);
  EXPECT_EQ(t.WriteCapacity(), 16u);  // what the item needs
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
  EXPECT_EQ(Sent(t), expected);
  // The old numbers are gone; only the current one can be read.
  TTransferMan reader;
  EXPECT_THROW(reader.OpenRead(first, 1), ELocal);
  reader.OpenRead(t.WriteID(), 1);
  EXPECT_EQ(reader.ReadInteger(101), -2);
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

TEST(TransferMan, DestructionForgetsTheNumber) {
  int32_t number;
  TTransferMan reader;
  {
    TTransferMan t;
    t.ResetWrite();
    t.WriteInteger(1, 1);
    number = t.WriteID();
    EXPECT_NO_THROW(reader.OpenRead(number, 1));
  }
  EXPECT_THROW(reader.OpenRead(number, 1), ELocal);
}

TEST(TransferMan, BuffersAreNoNamedSharedMemory) {
  // /dev/shm is open to every user and its names can be guessed, and a
  // process killed with SIGKILL cannot remove what it named there: a buffer
  // creates nothing there, however it grows.
  const std::vector<std::string> before = SharedObjects();
  {
    std::vector<TTransferMan> buffers(20);
    for (TTransferMan& t : buffers) {
      t.ResetWrite();
      t.WriteWideString(1, std::u16string(100000, u'x'));
    }
    EXPECT_EQ(SharedObjects(), before);
  }
  EXPECT_EQ(SharedObjects(), before);
}

TEST(TransferMan, ArgumentsAreReadFromWhatCameWithTheSend) {
  TTransferMan caller, callee;
  caller.ResetWrite();
  caller.WriteInteger(116, 3);
  caller.WriteWideString(117, u"args");
  callee.OpenArguments(Sent(caller), caller.WriteID(), 0x2CB5);
  EXPECT_EQ(callee.ReadID(), caller.WriteID());
  EXPECT_EQ(callee.ReadInteger(116), 3);
  EXPECT_EQ(callee.ReadWideString(117), u"args");
  // Arguments cut short, or none at all: every read is refused, none goes
  // past what came.
  for (size_t size : {size_t{0}, size_t{3}, size_t{12}}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> cut = Sent(caller);
    cut.resize(size);
    callee.OpenArguments(cut, caller.WriteID(), 0x2CB5);
    if (size < 14) {
      EXPECT_THROW(callee.ReadInteger(116), ELocal);
    }
    EXPECT_THROW(callee.ReadWideString(117), ELocal);
  }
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
