// Transfer buffers and link objects: a remote call is a synchronous window
// message from one link object's window to its peer's window in the other
// process; the caller's transfer buffer (its arguments) travels with the
// send and the answer (laid out the same way, platform/README.md) with the
// reply, each to its one receiver alone and under no name another process
// could open; errors come back as an error answer and are raised again in the
// caller as ERemote.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/ApiClasses.h"
#include "platform/SysUtils.h"

// An error detected in this process; HelpContext is the code sent to the peer.
class ELocal : public Exception {
 public:
  explicit ELocal(std::string message, int code = 0) : Exception(std::move(message), code) {}
};

// An error that happened in the peer (which has shown it already): silent.
class ERemote : public EAbort {
 public:
  ERemote(std::string message, int code) : EAbort(std::move(message), code) {}
};

// Answer status, word 0 of the callee's buffer.
inline constexpr int32_t kStatusSuccess = 1;
inline constexpr int32_t kStatusError = 2;
inline constexpr int32_t kStatusNotImplemented = 3;

// Error codes of the transfer buffer.
inline constexpr int kErrGrowBuffer = 2;
inline constexpr int kErrReadBuffer = 3;
inline constexpr int kErrEmptyReadBuffer = 4;
inline constexpr int kErrWrongReadID = 5;

// Writes items into this object's own buffer and reads them either from the
// arguments that came with an incoming call or from an answer that came back
// with the reply to this object's own call. Main thread only.
//
// One buffer serves both directions of a link object: the arguments of its
// outgoing calls and its answers to incoming ones. A call that reaches the
// object while one of its own Query calls waits (a nested call) writes its
// answer into the same buffer and opens its arguments for reading, so the
// caller writes its arguments right before Query and reads the answer right
// after it returns, before it lets any other message run.
class TTransferMan {
 public:
  // Takes a 6-byte first buffer.
  TTransferMan();
  ~TTransferMan();
  TTransferMan(const TTransferMan&) = delete;
  TTransferMan& operator=(const TTransferMan&) = delete;

  // Writing. Each write grows the buffer to exactly the size needed.
  // ENSURES: the buffer holds no items (the status word is kept).
  void ResetWrite();
  void WriteStatus(int32_t value);
  // REQUIRES: ResetWrite was called since the buffer was last sent or
  // answered with; the items then follow in the order they are written.
  void WriteInteger(uint16_t id, int32_t value);
  void WriteBoolean(uint16_t id, bool value) { WriteInteger(id, value ? 1 : 0); }
  void WriteDouble(uint16_t id, double value);
  void WriteWideString(uint16_t id, std::u16string_view text);
  // Takes a new buffer of `size` bytes (new number), keeping what was written.
  // REQUIRES: size >= WritePos() (what was written fits).
  // ENSURES: WriteID() is the new number, WriteCapacity() == size.
  void Grow(size_t size);

  // Bytes of this object's answer to the call being handled: the status word,
  // the items written since ResetWrite and the terminator.
  size_t AnswerSize() const;

  // Reading. `query` is the method number quoted in read errors.
  // The arguments of an incoming call, as they came with the send
  // (TakeSendData); `number` is the caller's buffer number, for ReadID.
  void OpenArguments(std::vector<uint8_t> arguments, int32_t number, int32_t query);
  // The write buffer numbered `number` of another object of this process
  // (a send within the process that carried no arguments).
  void OpenRead(int32_t number, int32_t query);
  // Takes an answer (laid out as a buffer) that travelled with a reply; fewer
  // than 4 bytes is "Empty read buffer".
  void OpenAnswer(std::vector<uint8_t> answer, int32_t query);
  int32_t ReadStatus() const;
  void CheckID(uint16_t id) const;
  // Whether the next item to read has this id (false at the terminator or
  // the end of what is read): for items that follow only sometimes.
  bool NextItemIs(uint16_t id) const;
  int32_t ReadInteger(uint16_t id);
  // An Integer item taken as a boolean by its low byte.
  bool ReadBoolean(uint16_t id) { return (ReadInteger(id) & 0xFF) != 0; }
  double ReadDouble(uint16_t id);
  std::u16string ReadWideString(uint16_t id);

  // Number of the caller's buffer whose arguments are read (0: none).
  int32_t ReadID() const { return read_id_; }
  // Number of this object's write buffer: a call sends it as lParam, an
  // answer as its result (never 0). Unique among the live buffers of this
  // process.
  int32_t WriteID() const { return write_id_; }
  // Size of the write buffer in bytes.
  size_t WriteCapacity() const { return write_.size(); }
  // The method number quoted in read errors (negative for an answer).
  int32_t QueryNumber() const { return query_number_; }
  size_t WritePos() const { return write_pos_; }
  size_t ReadPos() const { return read_pos_; }
  const uint8_t* WriteBuffer() const { return write_.data(); }
  // Size of what is being read: the arguments or the answer (0: none).
  size_t ReadSize() const { return read_size_; }

 private:
  uint8_t* Reserve(size_t needed);
  const uint8_t* ReadValue(uint16_t id, size_t width);
  [[noreturn]] void RaiseShortItem() const;

  // Growth past this is in steps of it rather than doubling.
  static constexpr size_t kMaxGrowStep = size_t{16} << 20;

  std::vector<uint8_t> write_;
  std::vector<uint8_t> answer_;  // the arguments or the answer being read
  int32_t read_id_ = 0;
  int32_t write_id_ = 0;
  int32_t query_number_ = 0;
  const uint8_t* read_data_ = nullptr;  // answer_'s bytes
  size_t read_size_ = 0;
  size_t write_pos_ = 0;
  size_t read_pos_ = 0;
};

// Remote method numbers that carry buffers: 11024 to 15023.
inline constexpr UINT kRemoteFirst = 0x2B10;
inline constexpr UINT kRemoteLast = 0x3AAF;
inline constexpr bool IsRemoteMessage(UINT msg) {
  return msg >= kRemoteFirst && msg <= kRemoteLast;
}

// Caption of the error boxes that link objects show.
inline constexpr const char* kLinkErrorCaption = "Dicorum";

// Base of every object that takes part in remote calls.
class TLinkObject : public TNotifyObject {
 public:
  explicit TLinkObject(TNotifyObject* owner);
  ~TLinkObject() override;

  // Sends `number` to Peer with this object's buffer and opens the answer:
  // nothing when Peer is 0; ERemote for an error answer; Exception for
  // "Method %d not implemented" and "Unknown answer %d from remote on query %d";
  // ELocal 4 when the peer is gone.
  // REQUIRES: the arguments were written after Transfer->ResetWrite().
  // ENSURES: the answer is open for reading in Transfer, unless a nested call
  // to this object came in meanwhile and replaced it (see TTransferMan).
  // While Query waits, the calls that other processes make run here, and one
  // of them may destroy this object (a pushed state that frees the proxy, a
  // Release that drops the last reference): a caller that can meet such a
  // call keeps what it needs on its stack and touches no member afterwards
  // unless it knows that the object lives on.
  void Query(UINT number);

  // The callee's side of a remote call (status, arguments, error answer).
  void WndProc(TMessage& message) override;
  void Dispatch(TMessage& message) override;
  // Remote range: status 3 (not implemented); otherwise the default.
  void DefaultHandler(TMessage& message) override;

  HWND Peer = 0;
  std::unique_ptr<TTransferMan> Transfer;

 protected:
  // Message methods (subclasses extend them by handling the same number in
  // their Dispatch and calling these).
  void Connect(TMessage& message);     // Peer := wParam
  void Disconnect(TMessage& message);  // nothing here
  void Ping(TMessage& message);        // result := wParam
};
