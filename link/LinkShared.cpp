// Transfer buffers and link objects: see LinkShared.h. The buffer layout is
// the link's wire format (platform/README.md): keep it byte for byte.
//
// The peer's buffer is outside input: every read is checked against the
// mapped size of the view, so a short or lying item is an ELocal, never a
// read out of bounds.
#include "link/LinkShared.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "link/RemoteMethods.h"
#include "platform/MessageBox.h"

namespace {

// The link's own messages.
constexpr const char* kMsgGrowFailed = "Growing transfer buffer failed: %s";
constexpr const char* kMsgReadFailed = "Read transfer buffer failed: %s";
constexpr const char* kMsgEmptyRead = "Empty read buffer. Query %d";
constexpr const char* kMsgWrongReadID = "Wrong read ID. Query %d";
constexpr const char* kMsgItemOutOfBounds = "Transfer item out of bounds. Query %d";
constexpr const char* kMsgWrongLength = "Wrong string length %d. Query %d";
constexpr const char* kMsgNotImplemented = "Method %d not implemented";
constexpr const char* kMsgUnknownAnswer = "Unknown answer %d from remote on query %d";

// Buffer numbers: unique among the live buffers of this process, never 0.
int32_t NextBufferNumber() {
  static int32_t last = 0;
  last = last == INT32_MAX ? 1 : last + 1;
  return last;
}

// The write buffers of this process by number, for OpenRead.
std::unordered_map<int32_t, const TTransferMan*>& Buffers() {
  static std::unordered_map<int32_t, const TTransferMan*> buffers;
  return buffers;
}

void Put16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }  // little-endian host
void Put32(uint8_t* p, int32_t v) { memcpy(p, &v, 4); }

}  // namespace

// --- TTransferMan ---

TTransferMan::TTransferMan() {
  Grow(6);  // status 0 and the terminator
  write_pos_ = 0;
}

TTransferMan::~TTransferMan() { Buffers().erase(write_id_); }

void TTransferMan::Grow(size_t size) {
  if (size > static_cast<size_t>(INT32_MAX))
    throw ELocal(Format(kMsgGrowFailed, ErrorText(EFBIG).c_str()), kErrGrowBuffer);
  std::vector<uint8_t> fresh(size, 0);
  const size_t kept = std::min(write_pos_, write_.size());
  if (kept != 0) memcpy(fresh.data(), write_.data(), kept);
  write_ = std::move(fresh);
  Buffers().erase(write_id_);
  write_id_ = NextBufferNumber();
  Buffers()[write_id_] = this;
}

uint8_t* TTransferMan::Reserve(size_t needed) {
  // Doubling keeps a long answer written item by item linear.
  if (write_.size() < needed)
    Grow(std::max(needed, std::min(2 * write_.size(), needed + kMaxGrowStep)));
  return write_.data() + write_pos_;
}

void TTransferMan::ResetWrite() {
  write_pos_ = 4;
  Put16(write_.data() + write_pos_, 0);  // every buffer has at least 6 bytes
}

void TTransferMan::WriteStatus(int32_t value) { Put32(write_.data(), value); }

void TTransferMan::WriteInteger(uint16_t id, int32_t value) {
  uint8_t* p = Reserve(write_pos_ + 12);
  Put16(p, id);
  Put32(p + 2, 4);
  Put32(p + 6, value);
  Put16(p + 10, 0);
  write_pos_ += 10;
}

void TTransferMan::WriteDouble(uint16_t id, double value) {
  uint8_t* p = Reserve(write_pos_ + 16);
  Put16(p, id);
  Put32(p + 2, 8);
  memcpy(p + 6, &value, 8);
  Put16(p + 14, 0);
  write_pos_ += 14;
}

void TTransferMan::WriteWideString(uint16_t id, std::u16string_view text) {
  // The length field is a signed 32-bit byte count.
  if (text.size() > static_cast<size_t>(INT32_MAX / 2 - 16))
    throw ELocal(Format(kMsgGrowFailed, ErrorText(EFBIG).c_str()), kErrGrowBuffer);
  size_t bytes = 2 * text.size();
  uint8_t* p = Reserve(write_pos_ + 8 + bytes);
  Put16(p, id);
  Put32(p + 2, static_cast<int32_t>(bytes));
  if (bytes != 0) memcpy(p + 6, text.data(), bytes);
  Put16(p + 6 + bytes, 0);
  write_pos_ += 6 + bytes;
}

void TTransferMan::OpenRead(int32_t number, int32_t query) {
  query_number_ = query;
  read_data_ = nullptr;
  read_size_ = 0;
  if (number == 0) throw ELocal(Format(kMsgEmptyRead, query_number_), kErrEmptyReadBuffer);
  auto it = Buffers().find(number);
  if (it == Buffers().end())
    throw ELocal(Format(kMsgReadFailed, ErrorText(ENOENT).c_str()), kErrReadBuffer);
  // A copy: the buffer's owner may write into it before this one is read.
  const std::vector<uint8_t>& source = it->second->write_;
  RecycleReplyData(std::move(answer_));
  answer_.assign(source.begin(), source.end());
  read_id_ = number;
  read_data_ = answer_.data();
  read_size_ = answer_.size();
  read_pos_ = 4;
}

void TTransferMan::OpenArguments(std::vector<uint8_t> arguments, int32_t number, int32_t query) {
  query_number_ = query;
  RecycleReplyData(std::move(answer_));
  answer_ = std::move(arguments);
  read_id_ = number;
  // Arguments without a status word hold no items: every read is refused.
  read_data_ = answer_.data();
  read_size_ = answer_.size();
  read_pos_ = 4;
}

void TTransferMan::OpenAnswer(std::vector<uint8_t> answer, int32_t query) {
  query_number_ = query;
  RecycleReplyData(std::move(answer_));
  answer_ = std::move(answer);
  read_data_ = nullptr;
  read_size_ = 0;
  if (answer_.size() < 4) {
    answer_.clear();
    throw ELocal(Format(kMsgEmptyRead, query_number_), kErrEmptyReadBuffer);
  }
  read_data_ = answer_.data();
  read_size_ = answer_.size();
  read_pos_ = 4;
}

size_t TTransferMan::AnswerSize() const {
  // The status word, the items and the terminator; a handler that wrote no
  // item leaves the position of an earlier call, which is harmless: callers
  // read exactly the items they expect.
  return std::max<size_t>(write_pos_, 4) + 2;
}

int32_t TTransferMan::ReadStatus() const {
  if (read_data_ == nullptr)
    throw ELocal(Format(kMsgEmptyRead, query_number_), kErrEmptyReadBuffer);
  int32_t status;
  memcpy(&status, read_data_, 4);
  return status;
}

void TTransferMan::CheckID(uint16_t id) const {
  uint16_t found = 0;
  if (read_data_ != nullptr && read_pos_ + 2 <= read_size_)
    memcpy(&found, read_data_ + read_pos_, 2);
  if (found != id || found == 0)
    throw ELocal(Format(kMsgWrongReadID, query_number_), kErrWrongReadID);
}

bool TTransferMan::NextItemIs(uint16_t id) const {
  uint16_t found = 0;
  if (read_data_ != nullptr && read_pos_ + 2 <= read_size_)
    memcpy(&found, read_data_ + read_pos_, 2);
  return found != 0 && found == id;
}

void TTransferMan::RaiseShortItem() const {
  throw ELocal(Format(kMsgItemOutOfBounds, query_number_), kErrWrongReadID);
}

const uint8_t* TTransferMan::ReadValue(uint16_t id, size_t width) {
  CheckID(id);
  if (read_size_ - read_pos_ < 6 + width) RaiseShortItem();
  const uint8_t* value = read_data_ + read_pos_ + 6;
  read_pos_ += 6 + width;
  return value;
}

int32_t TTransferMan::ReadInteger(uint16_t id) {
  int32_t value;
  memcpy(&value, ReadValue(id, 4), 4);
  return value;
}

double TTransferMan::ReadDouble(uint16_t id) {
  double value;
  memcpy(&value, ReadValue(id, 8), 8);
  return value;
}

std::u16string TTransferMan::ReadWideString(uint16_t id) {
  CheckID(id);
  if (read_size_ - read_pos_ < 6) RaiseShortItem();
  int32_t length;
  memcpy(&length, read_data_ + read_pos_ + 2, 4);
  if (length < 0 || length % 2 != 0)
    throw ELocal(Format(kMsgWrongLength, length, query_number_), kErrWrongReadID);
  if (read_size_ - read_pos_ - 6 < static_cast<size_t>(length)) RaiseShortItem();
  // Values start at even offsets (every item has an even size), so the code
  // units can be copied straight out of the view in one pass.
  const auto* units = reinterpret_cast<const char16_t*>(read_data_ + read_pos_ + 6);
  std::u16string text(units, static_cast<size_t>(length) / 2);
  read_pos_ += 6 + static_cast<size_t>(length);
  return text;
}

// --- TLinkObject ---

TLinkObject::TLinkObject(TNotifyObject* owner)
    : TNotifyObject(owner), Transfer(std::make_unique<TTransferMan>()) {}

TLinkObject::~TLinkObject() = default;

void TLinkObject::Query(UINT number) {
  if (Peer == 0) return;
  // The arguments travel with the send, to the peer alone.
  SetSendData(Transfer->WriteBuffer(), Transfer->AnswerSize());
  LRESULT answer = SendMessage(Peer, number, Handle, Transfer->WriteID());
  // The answer travelled with the reply, to this caller alone: whatever the
  // callee and its other clients do next cannot change it. A window that is
  // gone answers 0 and nothing else.
  std::vector<uint8_t> reply = TakeReplyData();
  const int32_t query = static_cast<int32_t>(number);
  if (answer == 0) reply.clear();
  Transfer->OpenAnswer(std::move(reply), -query);
  int32_t status = Transfer->ReadStatus();
  switch (status) {
    case kStatusSuccess:
      return;
    case kStatusError: {
      int32_t code = Transfer->ReadInteger(LinkItem::ErrorCode);
      std::u16string text = Transfer->ReadWideString(LinkItem::ErrorText);
      throw ERemote(WideToUtf8(text), code);
    }
    case kStatusNotImplemented:
      throw Exception(Format(kMsgNotImplemented, query));
    default:
      throw Exception(Format(kMsgUnknownAnswer, status, query));
  }
}

void TLinkObject::WndProc(TMessage& message) {
  const bool remote = IsRemoteMessage(message.Msg);
  try {
    if (remote) {
      Transfer->WriteStatus(kStatusSuccess);
      const int32_t number = static_cast<int32_t>(message.LParam);
      const int32_t query = static_cast<int32_t>(message.Msg);
      std::vector<uint8_t> arguments;
      if (TakeSendData(arguments))
        Transfer->OpenArguments(std::move(arguments), number, query);
      else
        Transfer->OpenRead(number, query);  // a send of this process without arguments
    }
    TNotifyObject::WndProc(message);
  } catch (const EAbort&) {
    // Silent: the answer stays as it is.
  } catch (const std::exception& e) {
    const std::string text = e.what();
    const auto* local = dynamic_cast<const ELocal*>(&e);
    const int32_t code = local != nullptr ? local->HelpContext : 1;
    MessageBox(Handle, text, kLinkErrorCaption, MB_ICONERROR);
    if (remote) {
      Transfer->WriteStatus(kStatusError);
      Transfer->ResetWrite();
      Transfer->WriteInteger(LinkItem::ErrorCode, code);
      Transfer->WriteWideString(LinkItem::ErrorText, Utf8ToWide(text));
    }
  }
  if (remote) {
    message.Result = Transfer->WriteID();
    SetReplyData(Transfer->WriteBuffer(), Transfer->AnswerSize());
  }
}

void TLinkObject::Dispatch(TMessage& message) {
  switch (message.Msg) {
    case LinkMsg::Connect:
      Connect(message);
      return;
    case LinkMsg::Disconnect:
      Disconnect(message);
      return;
    case LinkMsg::Ping:
      Ping(message);
      return;
    default:
      TNotifyObject::Dispatch(message);
  }
}

void TLinkObject::DefaultHandler(TMessage& message) {
  if (IsRemoteMessage(message.Msg))
    Transfer->WriteStatus(kStatusNotImplemented);
  else
    TNotifyObject::DefaultHandler(message);
}

void TLinkObject::Connect(TMessage& message) { Peer = static_cast<HWND>(message.WParam); }

void TLinkObject::Disconnect(TMessage&) {}

void TLinkObject::Ping(TMessage& message) { message.Result = message.WParam; }
