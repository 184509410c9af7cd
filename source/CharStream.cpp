// The character streams of the source language (see CharStream.h).
#include "source/CharStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "source/ParserStrings.h"

using namespace parser_strings;

// ---------------------------------------------------------------------------
// TCharStream

TCharStream::TCharStream(int32_t size, bool wide) : wide_(wide) {
  SetSize(size);
  reserveLexeme(kBufferStep);
}

void TCharStream::SetSize(int32_t size) {
  Size = size;
  // Report about once per hundredth of the text: the largest 2^k - 1 below
  // Size / 100 (rounded half to even), at least 1.
  int32_t step = size / 100;
  // Example: size 12345 gives step 123, since a rest of 45 rounds down. The loop then raises the
  // mask through 3, 7, 15, 31 and 63, stopping before 127, so progress is reported every 64
  // characters. A rest of exactly 50 rounds up only an odd step: 250 keeps 2, while 350 becomes 4.
  const int32_t rest = size % 100;
  if (rest > 50 || (rest == 50 && (step & 1) != 0)) ++step;
  ProgressMask = 1;
  while (ProgressMask * 2 + 1 < step) ProgressMask = ProgressMask * 2 + 1;
}

// The base only counts: it reports where the masked position is zero, advances Position and leaves
// ch to the descendants. At the end it reports Size of Size on every call.
bool TCharStream::GetChar(char16_t&) {
  if (Position < Size) {
    if ((Position & ProgressMask) == 0 && OnProgress) {
      bool abort = false;
      OnProgress(this, Position, Size, abort);
      if (abort) throw EAbort();
    }
    ++Position;
    return true;
  }
  if (OnProgress) {
    bool abort = false;
    OnProgress(this, Size, Size, abort);
  }
  return false;
}

void TCharStream::PutBack() {
  --Position;
  --LexLen;
  --Col;
  UpdateFastEnd();
}

void TCharStream::UpdateFastEnd() {
  // Stop before the next position that reports progress (whether or not a
  // callback is bound: GetChar decides that).
  int32_t limit = CharLen - CharPos;
  if (Size - Position < limit) limit = Size - Position;
  // A reporting position gets limit 0, so NextChar goes through GetChar. Otherwise the fast run
  // stops at the next multiple of ProgressMask + 1; Position 70 with mask 63 allows at most 58
  // units.
  if ((Position & ProgressMask) == 0) {
    limit = 0;
  } else if ((Position | ProgressMask) + 1 - Position < limit) {
    limit = (Position | ProgressMask) + 1 - Position;
  }
  FastEnd = CharPos + (limit > 0 ? limit : 0);
}

bool TCharStream::seekTagSlow(char16_t& prev) {
  char16_t ch;
  for (;;) {
    if (!NextChar(ch)) return false;
    // The '<' is stepped back so that the caller reads it again as the start of a tag.
    if (ch == u'<' && prev != u'\\') {
      StepBack();
      return true;
    }
    prev = ch;
    ScanPlain(u'<', kMaxLexeme, prev);
    if (PeekChar(ch) && ch == u'<' && prev != u'\\') return true;
  }
}

void TCharStream::keepLexemeSlow() {
  if (LexLen > buf_cap_) reserveLexeme(LexLen);
  std::char_traits<char16_t>::copy(buf_, Chars + lex_start_, size_t(LexLen));
  lex_in_window_ = false;
}

void TCharStream::growBuffer() {
  // This is the lexeme cap: past kMaxLexeme units EParser is raised instead of Buffer growing.
  if (LexLen >= kMaxLexeme) throw EParser(kLexemeTooLarge);
  Buffer.resize(Buffer.size() + kBufferStep);
  buf_ = Buffer.data();
  buf_cap_ = int32_t(Buffer.size());
}

void TCharStream::reserveLexeme(int32_t length) {
  // Grow in steps of kBufferStep; the caller keeps length within kMaxLexeme.
  size_t size = Buffer.size();
  while (size < size_t(length)) size += kBufferStep;
  Buffer.resize(size);
  buf_ = Buffer.data();
  buf_cap_ = int32_t(Buffer.size());
}

void TCharStream::LexemeEnd(int32_t& endCol, int32_t& endRow) {
  const char16_t* lexeme = lexemeData();
  while (LexLen > 0 && (lexeme[LexLen - 1] == u'\r' || lexeme[LexLen - 1] == u'\n')) --LexLen;
  endRow = StartRow;
  endCol = StartCol + LexLen;
}

// ---------------------------------------------------------------------------
// TFileCharStream

namespace {

int openForReading(const std::string& fileName, int32_t& size) {
  int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseLastOSError();
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int code = errno;
    ::close(fd);
    RaiseOSError(code);
  }
  // Positions are int32_t, so a larger file is refused before anything is read.
  if (st.st_size > INT32_MAX) {
    ::close(fd);
    throw Exception(Format(kSourceTooLarge, fileName.c_str()));
  }
  size = int32_t(st.st_size);
  return fd;
}

// Reads up to `count` bytes, resuming after interruptions and short reads.
ssize_t readFully(int fd, unsigned char* data, size_t count) {
  size_t done = 0;
  // A read of 0 ends the loop at end of file, so fewer than count bytes may come back; EINTR
  // repeats the read.
  while (done < count) {
    ssize_t n = ::read(fd, data + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseLastOSError();
    }
    if (n == 0) break;
    done += size_t(n);
  }
  return ssize_t(done);
}

}  // namespace

// The real size, known once the file is open, sets the progress mask. CharLen stays 0, so the
// first GetChar reads a block.
TFileCharStream::TFileCharStream(const std::string& fileName) : TCharStream(0, false) {
  int32_t size = 0;
  fd_ = openForReading(fileName, size);
  SetSize(size);
  Chars = Block.data();
}

TFileCharStream::~TFileCharStream() {
  if (fd_ >= 0) ::close(fd_);
}

void TFileCharStream::readBlock() {
  // The lexeme may still point into Block, so it is copied out before Block is overwritten.
  KeepLexeme();
  ssize_t n = readFully(fd_, raw_.data(), raw_.size());
  for (ssize_t i = 0; i < n; ++i) Block[size_t(i)] = raw_[size_t(i)];
  CharLen = int32_t(n);
  CharPos = 0;
  UpdateFastEnd();
}

bool TFileCharStream::GetChar(char16_t& ch) {
  if (!TCharStream::GetChar(ch)) return false;
  if (CharPos >= CharLen) {
    readBlock();
    if (CharLen == 0) {
      // The file became shorter while it was read: the text ends here.
      --Position;
      // With Position undone and Size cut, the second base call returns false and reports the end.
      Size = Position;
      return TCharStream::GetChar(ch);
    }
  }
  ch = Block[size_t(CharPos++)];
  UpdateFastEnd();
  return true;
}

void TFileCharStream::PutBack() {
  TCharStream::PutBack();
  if (CharPos == 0) {
    // Step back into the previous block: read the block that ends with the
    // character at Position.
    off_t start = std::max<off_t>(0, off_t(Position) - (kBlockSize - 1));
    if (::lseek(fd_, start, SEEK_SET) < 0) RaiseLastOSError();
    readBlock();
    CharPos = int32_t(Position - start) + 1;
    if (CharPos > CharLen) CharPos = CharLen;
  }
  --CharPos;
  UpdateFastEnd();
}

// ---------------------------------------------------------------------------
// TStringCharStream

namespace {
std::u16string widenBytes(const std::string& text) {
  std::u16string units(text.size(), u'\0');
  // Each byte is taken as unsigned, so bytes 0x80 to 0xFF become units of the same value, not
  // sign-extended ones.
  for (size_t i = 0; i < text.size(); ++i) units[i] = static_cast<unsigned char>(text[i]);
  return units;
}
}  // namespace

TStringCharStream::TStringCharStream(std::string text)
    : TStringCharStream(widenBytes(text), false) {}

TStringCharStream::TStringCharStream(std::u16string text)
    : TStringCharStream(std::move(text), true) {}

TStringCharStream::TStringCharStream(std::u16string text, bool wide) : TCharStream(0, wide) {
  if (text.size() > size_t(INT32_MAX)) throw Exception(Format(kSourceTooLarge, "(text)"));
  Text = std::move(text);
  SetSize(int32_t(Text.size()));
  Chars = Text.data();
  // The whole text is the window. FastEnd stays 0 until the first GetChar, so the first character
  // always takes the slow path.
  CharLen = Size;
}

bool TStringCharStream::GetChar(char16_t& ch) {
  if (!TCharStream::GetChar(ch)) return false;
  // Here CharPos always follows Position, and the unit just consumed sits at Position - 1.
  CharPos = Position;
  ch = Text[size_t(Position - 1)];
  UpdateFastEnd();
  return true;
}

void TStringCharStream::PutBack() {
  TCharStream::PutBack();
  CharPos = Position;
  UpdateFastEnd();
}
