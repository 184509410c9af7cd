// scrivano-cli: the dictionary editor's work from a terminal or a script. It
// talks to the Dicorum service exactly as the editor does (starting it when it
// is not running) and prints the service's errors instead of showing boxes.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "client/BaseClientUnit.h"
#include "client/ClientStrings.h"
#include "client/CompileCommand.h"
#include "client/EditorServerUnit.h"
#include "dictionary/LocaleUtils.h"
#include "link/RemoteMethods.h"
#include "platform/MessageBox.h"
#include "platform/Threads.h"
#include "source/CharStream.h"
#include "source/SourceTags.h"
#include "tools/BodyForm.h"
#include "tools/CliStrings.h"
#include "tools/ExchangeCommands.h"

using namespace cli_strings;

namespace {

constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
// A stop that no signal asked for has SIGINT's status.
constexpr int kExitStopped = 130;

// The stop signal that arrived (SIGINT or SIGTERM); 0 while none has. A
// command stops at its next step and releases what it holds in the service,
// so the service sees it leave; the status is then 128 + the signal.
volatile sig_atomic_t g_signal = 0;

void onStopSignal(int signal) { g_signal = signal; }

// Long loops call this between their steps.
void stopIfAsked() {
  if (g_signal) throw EAbort();
}

// Messages of the system use CR LF; the terminal gets plain lines.
std::string terminalText(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out += c;
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void printError(const std::string& text) {
  std::cerr << kProgram << ": " << terminalText(text) << std::endl;
}

// A message on one line of its own.
std::string oneLine(const std::string& text) {
  std::string out = terminalText(text);
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

struct TUsageError {
  std::string Text;
};

std::string selfPath() {
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) RaiseOSError(ec.value());
  return path.string();
}

std::string utf8(const std::u16string& text) { return WideToUtf8(text); }

// Runs the link's pending work: calls from the service and due timers.
void pumpLink() {
  int exitCode = 0;
  if (!ProcessPending(exitCode)) PostQuitMessage(exitCode);  // keep the quit for a loop
}

// A connection to the service with one base set of its own; released in the
// order the service expects (set, then the connection).
class TSession {
 public:
  TSession() {
    client_.ApplicationTitle = kProgram;
    // A stop asked while the service is started and awaited ends the wait.
    client_.OnProcessMessages = [] {
      pumpLink();
      stopIfAsked();
    };
    client_.ConnectService(selfPath());
    set_ = client_.VocabMan->NewBaseSet();
  }
  ~TSession() {
    if (lost_) return;  // nothing can reach a service that is gone
    try {
      for (TVocabCursor* cursor : cursors_) set_->FreeCursor(cursor);
      while (set_->Bases.Count() > 0) set_->CloseBase(set_->Bases[set_->Bases.Count() - 1]);
      client_.VocabMan->FreeBaseSet(set_);
    } catch (const std::exception&) {
    }
    try {
      client_.DisconnectService();
    } catch (const std::exception&) {
    }
  }
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  TBaseClient& Client() { return client_; }
  TVocabBaseSet& Set() { return *set_; }
  TVocabCursor* NewCursor() {
    cursors_.push_back(set_->NewCursor());
    return cursors_.back();
  }

  // Runs a command's work. A failure that is not the service's own answer
  // may come from a service that died under the command; then that is what
  // is reported, whichever error the link raised on the way.
  template <class F>
  int Run(F work) {
    try {
      return work();
    } catch (const EAbort&) {
      throw;  // a stop, or the service's answer (ERemote): it is alive
    } catch (const std::exception&) {
      if (!g_signal && !client_.LinkAlive(GetTickCount())) {
        lost_ = true;
        throw Exception(client_.GivenUp() ? client_strings::kServiceGaveUp
                                          : client_strings::kServiceEnded);
      }
      throw;
    }
  }

 private:
  TBaseClient client_;
  TVocabBaseSet* set_ = nullptr;
  std::vector<TVocabCursor*> cursors_;
  bool lost_ = false;
};

// Standard output for a long listing. While it waits for a slow reader (a
// pager, a full pipe) the link goes on: the service's calls (its pings, its
// notices) are answered, so a stalled reader never holds the service up,
// and a stop signal ends the wait.
//
// A pipe is written through a descriptor of this process's own, opened
// without blocking, so that one write hands over as much as the pipe has
// room for (the standard output's own flags are shared with other processes
// and stay as they are); a file takes the whole buffer at once. Anything
// else (a terminal, a socket) gets pieces that a ready descriptor takes
// without blocking.
class TLinkedOutput {
 public:
  TLinkedOutput();
  ~TLinkedOutput();
  TLinkedOutput(const TLinkedOutput&) = delete;
  TLinkedOutput& operator=(const TLinkedOutput&) = delete;
  void Write(std::string_view text) {
    buffer_ += text;
    FlushIfFull();
  }
  // What is still to be written; text appended here goes out with the next
  // flush.
  std::string& Buffer() { return buffer_; }
  void FlushIfFull() {
    if (buffer_.size() >= kFlushSize) Flush();
  }
  void Flush() { flush(LinkEventFd(), true); }
  // The same from a thread that must not touch the link: the wait for the
  // descriptor ends with EAbort when `stopFd` becomes readable instead.
  void FlushIfFullOffLink(int stopFd) {
    if (buffer_.size() >= kFlushSize) FlushOffLink(stopFd);
  }
  void FlushOffLink(int stopFd) { flush(stopFd, false); }

 private:
  // What a terminal or a socket is given at once when it is ready: a piece
  // it takes without blocking.
  static constexpr size_t kChunk = PIPE_BUF;
  static constexpr size_t kFlushSize = size_t{64} * 1024;
  void flush(int otherFd, bool onLink);
  enum class TKind { Ready, Pipe, File };
  TKind kind_ = TKind::Ready;
  int fd_ = STDOUT_FILENO;
  std::string buffer_;
};

TLinkedOutput::TLinkedOutput() {
  struct stat st {};
  if (::fstat(STDOUT_FILENO, &st) != 0) return;
  if (S_ISREG(st.st_mode)) {
    kind_ = TKind::File;
  } else if (S_ISFIFO(st.st_mode)) {
    const int fd = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;  // no reader, or no /proc: written as any other
    struct stat same {};
    if (::fstat(fd, &same) != 0 || same.st_dev != st.st_dev || same.st_ino != st.st_ino) {
      ::close(fd);
      return;
    }
    fd_ = fd;
    kind_ = TKind::Pipe;
  }
}

TLinkedOutput::~TLinkedOutput() {
  if (fd_ != STDOUT_FILENO) ::close(fd_);
}

// Waits for the descriptor together with `otherFd`: the link's, whose work
// is done meanwhile, or a stop's.
void TLinkedOutput::flush(int otherFd, bool onLink) {
  size_t done = 0;
  while (done < buffer_.size()) {
    if (onLink) stopIfAsked();
    pollfd fds[2] = {{fd_, POLLOUT, 0}, {otherFd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, onLink ? NextTimerTimeout() : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      RaiseLastOSError();
    }
    if (!onLink && fds[1].revents != 0) throw EAbort();
    if (onLink && (ready == 0 || fds[1].revents != 0)) pumpLink();
    if (fds[0].revents == 0) continue;
    const size_t size =
        kind_ == TKind::Ready ? std::min(kChunk, buffer_.size() - done) : buffer_.size() - done;
    const ssize_t n = ::write(fd_, buffer_.data() + done, size);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      RaiseLastOSError();
    }
    done += size_t(n);
  }
  buffer_.clear();
}

// ---------------------------------------------------------------------------
// compile

// The progress window's part on a terminal: a bar redrawn in place, or plain
// lines every tenth when standard error is not a terminal.
class TTerminalProgress : public TCompileProgress {
 public:
  TTerminalProgress() : tty_(::isatty(STDERR_FILENO) == 1) {}
  void Show(const std::string&) override {}
  void Info(const std::string& line) override {
    endLine();
    info_ = line;
    percent_ = -1;
    if (!tty_) std::cerr << info_ << std::endl;
  }
  void Step(int32_t position, int32_t total, bool& abort) override {
    if (g_signal) abort = true;
    const int percent =
        total > 0 ? int(std::clamp<int64_t>(int64_t(position) * 100 / total, 0, 100)) : 0;
    if (percent == percent_) return;
    if (tty_) {
      const int filled = percent * 30 / 100;
      std::cerr << '\r' << info_ << " [" << std::string(size_t(filled), '#')
                << std::string(size_t(30 - filled), ' ') << "] " << percent << '%' << std::flush;
      drawn_ = true;
    } else if (percent / 10 != percent_ / 10 || percent_ < 0) {
      std::cerr << info_ << ": " << percent << '%' << std::endl;
    }
    percent_ = percent;
  }
  void Hide() override { endLine(); }
  bool StopRequested() override { return g_signal != 0; }

 private:
  void endLine() {
    if (drawn_) std::cerr << std::endl;
    drawn_ = false;
  }
  bool tty_;
  bool drawn_ = false;
  std::string info_;
  int percent_ = -1;
};

int commandCompile(const std::vector<std::string>& args) {
  std::string source;
  std::u16string as;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help") {
      std::cout << kCompileHelp;
      return 0;
    } else if (args[i] == "--as" && i + 1 < args.size()) {
      as = Utf8ToWide(args[++i]);
    } else if (!args[i].empty() && args[i][0] == '-') {
      throw TUsageError{"unknown option " + args[i]};
    } else if (source.empty()) {
      source = args[i];
    } else {
      throw TUsageError{"compile takes one source file"};
    }
  }
  if (source.empty()) throw TUsageError{"compile needs a source file"};
  TSession session;
  TTerminalProgress progress;
  return session.Run([&] {
    try {
      CompileSource(*session.Client().VocabMan, source, as, progress);
    } catch (const EParser& e) {
      printError(source + ": " + e.Message());
      return kExitError;
    }
    return 0;
  });
}

// ---------------------------------------------------------------------------
// list

std::string languageText(int32_t lcid) {
  std::string name = utf8(LanguageName(uint32_t(lcid)));
  if (name.empty()) name = "unknown language";
  return name + " (" + std::to_string(lcid) + ")";
}

int commandList(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--help") {
      std::cout << kListHelp;
      return 0;
    }
    throw TUsageError{"list takes no arguments"};
  }
  TSession session;
  return session.Run([&] {
    TFilePathArray files = session.Set().GetFileList();
    std::sort(files.begin(), files.end());
    if (files.empty()) std::cout << kNoDictionaries << '\n';
    int status = 0;
    for (const std::string& file : files) {
      stopIfAsked();
      std::cout << file << '\n';
      try {
        TVocabBase* base = session.Set().OpenBase(Utf8ToWide(file));
        std::string flags;
        if (base->IsProtected) flags += "protected";
        if (base->IsCompressed) flags += flags.empty() ? "compressed" : ", compressed";
        std::cout << "  Name:        " << utf8(base->Name) << '\n'
                  << "  Short name:  " << utf8(base->ShortName) << '\n'
                  << "  Titles:      " << languageText(base->TitleLocale) << '\n'
                  << "  Bodies:      " << languageText(base->BodyLocale) << '\n'
                  << "  Entries:     " << base->Count << '\n'
                  << "  Flags:       " << (flags.empty() ? "none" : flags) << '\n'
                  << "  Created:     " << DateTimeToText(base->CreatedAt) << '\n';
        session.Set().CloseBase(base);
      } catch (const ERemote& e) {
        // The service's reason; the other dictionaries are still listed.
        std::cout << "  Error:       " << terminalText(e.Message()) << '\n';
        status = kExitError;
      }
    }
    return status;
  });
}

// ---------------------------------------------------------------------------
// lookup

std::string indented(const std::u16string& text, const std::string& indent) {
  std::string out = indent;
  for (char c : utf8(text)) {
    if (c == '\r') c = '\n';
    out += c;
    if (c == '\n') out += indent;
  }
  return out;
}

int commandLookup(const std::vector<std::string>& args) {
  std::vector<std::string> dics;
  std::string text;
  bool haveText = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help") {
      std::cout << kLookupHelp;
      return 0;
    } else if (args[i] == "-d" && i + 1 < args.size()) {
      dics.push_back(args[++i]);
    } else if (args[i] == "--") {
      if (i + 1 < args.size()) {
        text = args[++i];
        haveText = true;
      }
    } else if (!args[i].empty() && args[i][0] == '-') {
      throw TUsageError{"unknown option " + args[i]};
    } else if (!haveText) {
      text = args[i];
      haveText = true;
    } else {
      throw TUsageError{"lookup takes one text"};
    }
  }
  if (!haveText) throw TUsageError{"lookup needs a text"};
  TSession session;
  return session.Run([&] {
    // Over every dictionary of the folder, one that cannot be opened (a damaged
    // or foreign file) does not spoil the others; one named with -d must open.
    const bool everyDictionary = dics.empty();
    if (everyDictionary) {
      dics = session.Set().GetFileList();
      std::sort(dics.begin(), dics.end());
    }
    for (const std::string& dic : dics) {
      stopIfAsked();
      try {
        session.Set().OpenBase(Utf8ToWide(dic));
      } catch (const ERemote& e) {
        if (!everyDictionary) throw;
        printError(Format(kSkipped, dic.c_str(), oneLine(e.Message()).c_str()));
      }
    }
    stopIfAsked();
    TVocabCursor* cursor = session.NewCursor();
    cursor->Seek(Utf8ToWide(text), true);
    if (cursor->Position < 0 || cursor->Bases.Count() == 0) {
      std::cout << kNoTitle << '\n';
      return kExitError;
    }
    auto printBody = [](TVocabBase* base, const std::u16string& body) {
      std::string label = utf8(base->ShortName.empty() ? base->Name : base->ShortName);
      if (label.empty()) label = base->GetFileName();
      std::cout << "  [" << label << "]\n";
      try {
        std::cout << indented(BodyToPlainText(body), "    ") << '\n';
      } catch (const EBodyForm& e) {
        std::cout << "    (" << e.Message() << ")\n";
      }
    };
    // The title's bodies in every dictionary, in one call.
    const TCursorBatch batch = cursor->ReadEntries(1, true);
    std::cout << utf8(cursor->Title) << '\n';
    if (!batch.Failed && batch.Entries.size() == 1) {
      const TCursorEntry& entry = batch.Entries[0];
      for (size_t i = 0; i < entry.Bases.size(); ++i) printBody(entry.Bases[i], entry.Bodies[i]);
    } else {
      // A body that cannot be read: the bodies before it are shown, then
      // its error, as one base after another.
      for (int i = 0; i < cursor->Bases.Count(); ++i)
        printBody(cursor->Bases[i], cursor->GetBody(i));
    }
    return 0;
  });
}

// ---------------------------------------------------------------------------
// dump

// An entry whose body cannot be written as source.
struct TEntryError {
  std::string Title;
  std::string Message;
};

void printEntryError(const TEntryError& error) {
  printError("entry \"" + error.Title + "\": " + error.Message);
}

// The entries of a batch that are to be written: those before the first
// that no dictionary holds any more (which ends the dump).
size_t entriesToWrite(const TCursorBatch& batch) {
  const auto gone = std::find_if(batch.Entries.begin(), batch.Entries.end(),
                                 [](const TCursorEntry& entry) { return entry.Bodies.empty(); });
  return size_t(gone - batch.Entries.begin());
}

// Renders the dump's batches and writes them on a thread of its own while
// the link thread reads the next ones, when the process may run on more
// than one CPU (on one, the two could only take turns). A few batches may
// wait between the two, so that neither waits for the other at every batch
// when the CPUs are shared with other work. The link stays with the thread
// that made this object: while it waits for the writer it answers the
// service's calls, and a stop signal ends its wait (the writer takes no
// signals). The writer stops between two entries, or in its wait for the
// output, when this object goes.
class TDumpWriter {
 public:
  TDumpWriter(const TSourceStyle& style, TLinkedOutput& output) : style_(style), output_(output) {
    if (OnOneCpu()) return;
    done_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (done_ < 0 || stop_fd_ < 0) return;
    thread_ = StartQuietThread([this] { run(); });  // none: Started() says so
  }
  ~TDumpWriter() {
    if (thread_.joinable()) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
      }
      stopping_.store(true, std::memory_order_relaxed);
      const uint64_t one = 1;
      (void)!::write(stop_fd_, &one, sizeof one);
      changed_.notify_all();
      thread_.join();
    }
    if (done_ >= 0) ::close(done_);
    if (stop_fd_ >= 0) ::close(stop_fd_);
  }
  TDumpWriter(const TDumpWriter&) = delete;
  TDumpWriter& operator=(const TDumpWriter&) = delete;

  bool Started() const { return thread_.joinable(); }

  // Queues `batch`, whose first `count` entries are to be written after
  // those queued before. Waits (doing the link's
  // work) while enough batches wait already. False when the writer has
  // stopped at an entry it could not write or at a failure: Finish tells.
  // REQUIRES: Started(); the output stays untouched until Finish returns.
  bool Push(TCursorBatch&& batch, size_t count) {
    waitUntil([this] { return ended_ || queue_.size() < kAhead; });
    // The batches written are freed here, by the thread whose heap they came
    // from: a free from another thread costs more.
    std::vector<TJob> written;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (ended_) return false;
      queue_.push_back({std::move(batch), count});
      ++pending_;
      written.swap(written_);
    }
    changed_.notify_all();
    return true;
  }

  // Waits until every batch queued is written, doing the link's work
  // meanwhile. The entry whose body could not be written, the entries
  // before it written; a failure of the writer (of the output) is raised.
  std::optional<TEntryError> Finish() {
    waitUntil([this] { return ended_ || pending_ == 0; });
    const std::lock_guard<std::mutex> lock(mutex_);
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return std::exchange(error_, std::nullopt);
  }

 private:
  static constexpr size_t kAhead = 4;

  struct TJob {
    TCursorBatch Batch;
    size_t Count = 0;
  };

  // Waits on the link thread until `ready` holds (it is checked under the
  // lock); the writer wakes this thread only while it waits.
  template <class F>
  void waitUntil(F ready) {
    for (;;) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (ready()) return;
        waiting_ = true;
      }
      stopIfAsked();
      pollfd fds[2] = {{done_, POLLIN, 0}, {LinkEventFd(), POLLIN, 0}};
      const int ready_fds = ::poll(fds, 2, NextTimerTimeout());
      if (ready_fds < 0 && errno != EINTR) RaiseLastOSError();
      stopIfAsked();
      if (ready_fds == 0 || (ready_fds > 0 && fds[1].revents != 0)) pumpLink();
      if (ready_fds > 0 && fds[0].revents != 0) {
        uint64_t count = 0;
        (void)!::read(done_, &count, sizeof count);
      }
    }
  }

  void run() noexcept {
    for (;;) {
      TJob job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      std::optional<TEntryError> error;
      std::exception_ptr failure;
      try {
        error = write(job.Batch, job.Count);
      } catch (...) {
        failure = std::current_exception();
      }
      bool wake = false;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        --pending_;
        if (error || failure) {
          ended_ = true;
          error_ = std::move(error);
          failure_ = failure;
        }
        wake = std::exchange(waiting_, false);
      }
      if (wake) {
        const uint64_t one = 1;
        (void)!::write(done_, &one, sizeof one);
      }
      if (ended_) return;  // only this thread sets it
      const std::lock_guard<std::mutex> lock(mutex_);
      written_.push_back(std::move(job));
    }
  }

  std::optional<TEntryError> write(const TCursorBatch& batch, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      if (stopping_.load(std::memory_order_relaxed)) throw EAbort();
      const TCursorEntry& entry = batch.Entries[i];
      try {
        AppendEntrySource(style_, entry.Title, entry.Bodies[0], output_.Buffer());
      } catch (const EBodyForm& e) {
        output_.FlushOffLink(stop_fd_);  // the entries before it
        return TEntryError{utf8(entry.Title), e.Message()};
      }
      output_.FlushIfFullOffLink(stop_fd_);
    }
    return std::nullopt;
  }

  const TSourceStyle& style_;
  TLinkedOutput& output_;
  std::thread thread_;
  int done_ = -1;     // readable when the writer has woken the link thread
  int stop_fd_ = -1;  // readable when the writer is to stop
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::atomic<bool> stopping_{false};  // stop_, looked at between two entries
  std::deque<TJob> queue_;             // batches not yet taken by the writer
  std::vector<TJob> written_;          // batches written, for the link thread to free
  size_t pending_ = 0;                 // batches queued and not yet written
  bool waiting_ = false;               // the link thread waits for the writer
  bool ended_ = false;                 // the writer stopped at an error or a failure
  std::optional<TEntryError> error_;
  std::exception_ptr failure_;
};

int commandDump(const std::vector<std::string>& args) {
  std::string dic;
  TSourceStyle style;
  for (const std::string& arg : args) {
    if (arg == "--help") {
      std::cout << kDumpHelp;
      return 0;
    } else if (arg == "--short-tags") {
      style.FullTags = false;
    } else if (!arg.empty() && arg[0] == '-') {
      throw TUsageError{"unknown option " + arg};
    } else if (dic.empty()) {
      dic = arg;
    } else {
      throw TUsageError{"dump takes one dictionary"};
    }
  }
  if (dic.empty()) throw TUsageError{"dump needs a dictionary"};
  TSession session;
  return session.Run([&] {
    TVocabBase* base = session.Set().OpenBase(Utf8ToWide(dic));
    style.TitleLocale = uint32_t(base->TitleLocale);
    style.BodyLocale = uint32_t(base->BodyLocale);
    // A rebuild or a renaming reopens the dictionary under the walk, and the
    // service then tells every base on it (new parameters, then the reopen).
    // The dump is the dictionary as it was at the start, whole, or it fails.
    const int32_t reopens = base->ReopenCount;
    const double created = base->CreatedAt;
    auto unchanged = [&] { return base->ReopenCount == reopens && base->CreatedAt == created; };
    auto changed = [&] { return Exception(dic + ": " + kChangedDuringDump); };

    TLinkedOutput output;
    std::string out;
    const bool lossless = WriteSourceHeader(
        {Utf8ToWide(dic), base->Name, base->ShortName, base->Description, base->TitleLocale,
         base->BodyLocale, base->IsProtected, base->IsCompressed},
        out);
    if (!lossless) {
      printError("warning: the system code page cannot hold every character of the names");
    }
    output.Write(out);

    TVocabCursor* cursor = session.NewCursor();
    // Entries come in batches (the service stops a batch at its size);
    // a stop is noticed between any two entries.
    constexpr int kBatchEntries = 4096;
    TCursorBatch batch = cursor->ReadEntries(kBatchEntries, true);
    TDumpWriter writer(style, output);
    if (writer.Started()) {
      // Batches are written while the next are read.
      TCursorBatch failure;  // the last batch's failure, raised once its entries are written
      for (;;) {
        if (!unchanged()) throw changed();
        const size_t count = entriesToWrite(batch);
        const bool more = count == batch.Entries.size() && !batch.Failed && !batch.AtEnd &&
                          !batch.Entries.empty();
        failure.Failed = batch.Failed;
        failure.Code = batch.Code;
        failure.Message = batch.Message;
        if (!writer.Push(std::move(batch), count) || !more) break;
        try {
          stopIfAsked();
          batch = cursor->ReadNext(kBatchEntries, true);
        } catch (...) {
          // The batches before the failed read are written first, as they
          // would have been without the thread.
          if (const auto error = writer.Finish()) {
            printEntryError(*error);
            return kExitError;
          }
          throw;
        }
      }
      if (const auto error = writer.Finish()) {
        printEntryError(*error);
        return kExitError;
      }
      failure.RaiseFailure();
    } else {
      bool done = false;
      while (!done) {
        if (!unchanged()) throw changed();
        for (const TCursorEntry& entry : batch.Entries) {
          stopIfAsked();
          if (entry.Bodies.empty()) {
            done = true;  // no dictionary holds it any more
            break;
          }
          try {
            AppendEntrySource(style, entry.Title, entry.Bodies[0], output.Buffer());
          } catch (const EBodyForm& e) {
            output.Flush();  // the entries before it
            printEntryError({utf8(entry.Title), e.Message()});
            return kExitError;
          }
          output.FlushIfFull();
        }
        batch.RaiseFailure();
        if (done || batch.AtEnd || batch.Entries.empty()) break;
        stopIfAsked();
        batch = cursor->ReadNext(kBatchEntries, true);
      }
    }
    // The last answers may have come from the new file before its notice
    // did: the service's reader is asked once more.
    if (!unchanged() || base->GetCreatedAt() != created) throw changed();
    output.Write("</data>\r\n</dictionary>\r\n");
    output.Flush();
    return 0;
  });
}

// ---------------------------------------------------------------------------
// show-entry

int commandShowEntry(const std::vector<std::string>& args) {
  std::vector<std::string> values;
  for (const std::string& arg : args) {
    if (arg == "--help") {
      std::cout << kShowEntryHelp;
      return 0;
    }
    values.push_back(arg);
  }
  if (values.size() != 2) throw TUsageError{"show-entry needs a dictionary and a title"};
  const HWND editor = FindWindow(kStaticClass, kEditorWindowTitle);
  if (!editor) {
    printError(kNoEditor);
    return kExitError;
  }
  TLinkObject caller(nullptr);
  caller.Peer = editor;
  caller.Transfer->ResetWrite();
  caller.Transfer->WriteWideString(LinkItem::ShowEntryFileName, Utf8ToWide(values[0]));
  caller.Transfer->WriteWideString(LinkItem::ShowEntryTitle, Utf8ToWide(values[1]));
  caller.Query(LinkMsg::ShowEntry);
  return 0;
}

// import and export (ExchangeCommands.h) reach the service through a session.
TCliServices cliServices() {
  return {[](const auto& work) {
            TSession session;
            TTerminalProgress progress;
            return session.Run([&] { return work(*session.Client().VocabMan, progress); });
          },
          [] { return g_signal != 0; }};
}

int run(int argc, char** argv) {
  if (argc < 2) throw TUsageError{"a command is needed"};
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsage;
    return 0;
  }
  if (command == "--version") {
    std::cout << kVersion << '\n';
    return 0;
  }
  if (command == "compile") return commandCompile(args);
  if (command == "list") return commandList(args);
  if (command == "lookup") return commandLookup(args);
  if (command == "dump") return commandDump(args);
  if (command == "show-entry") return commandShowEntry(args);
  if (command == "export") return CommandExport(args, cliServices());
  if (command == "import") return CommandImport(args, cliServices());
  throw TUsageError{"unknown command " + command};
}

}  // namespace

int main(int argc, char** argv) {
  // Without SA_RESTART a wait for input or output ends at the signal, so the
  // command notices it at once. The handler is reset: a second signal ends
  // the program without waiting for the first stop.
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // No display: message boxes (the lost link among them) become lines on
  // standard error.
  SetMessageBoxHandler([](HWND, const std::string& text, const std::string& caption, unsigned) {
    std::cerr << caption << ": " << terminalText(text) << std::endl;
    return IDOK;
  });
  try {
    return run(argc, argv);
  } catch (const TUsageError& e) {
    printError(e.Text);
    std::cerr << "Try '" << kProgram << " --help'." << std::endl;
    return kExitUsage;
  } catch (const std::exception& e) {
    // Whatever a stop signal interrupted, the command was stopped.
    if (g_signal) {
      printError(kStopped);
      return 128 + g_signal;
    }
    if (dynamic_cast<const EAbort*>(&e) && !dynamic_cast<const ERemote*>(&e)) {
      printError(kStopped);
      return kExitStopped;
    }
    printError(e.what());
    return kExitError;
  }
}
