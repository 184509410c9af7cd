// The compile command: see CompileCommand.h.
#include "client/CompileCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "client/ClientStrings.h"
#include "dictionary/LocaleUtils.h"
#include "platform/Threads.h"
#include "source/Parser.h"

namespace {

// Blanks and control characters off both ends.
std::u16string trimControls(std::u16string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && text[b] <= 32) ++b;
  while (e > b && text[e - 1] <= 32) --e;
  return std::u16string(text.substr(b, e - b));
}

std::u16string headerText(const std::string& bytes) {
  return trimControls(CodePageToWide(0, bytes));
}

bool sameFileName(const std::u16string& a, const std::u16string& b) {
  UErrorCode status = U_ZERO_ERROR;
  return u_strCaseCompare(a.data(), int32_t(a.size()), b.data(), int32_t(b.size()),
                          U_FOLD_CASE_DEFAULT, &status) == 0 &&
         U_SUCCESS(status);
}

// Binds the parsers' and the base's progress to the command's display.
class TProgressBridge {
 public:
  explicit TProgressBridge(TCompileProgress& progress) : progress_(progress) {}
  void Progress(void*, int32_t position, int32_t total, bool& abort) {
    progress_.Step(position, total, abort);
    aborted_ = aborted_ || abort;
  }
  bool Aborted() const { return aborted_; }

 private:
  TCompileProgress& progress_;
  bool aborted_ = false;
};

// Runs `step`; its error is kept only when none came before.
template <class F>
void keepFirst(std::exception_ptr& error, F step) {
  try {
    step();
  } catch (...) {
    if (!error) error = std::current_exception();
  }
}

// Sends the entries of the second pass in batches: an entry joins the
// pending batch, which goes to the service (one call) when the next entry
// would take it past LinkProtocol::BatchBytes, and at the end of the pass.
class TEntrySender {
 public:
  // The service refused the entry at `Index` (counted from the first entry
  // of the pass) with this error; the entries before it stand.
  struct TRefused {
    size_t Index;
    TPutResult Result;
  };

  explicit TEntrySender(TVocabBase* base) : base_(base) {}
  void Entry(const std::u16string& title, const std::u16string& body) {
    Take(TEntryPut{title, body});
  }
  void Take(TEntryPut&& entry) {
    const size_t bytes = 12 + 2 * (entry.Title.size() + entry.Body.size());
    if (!pending_.empty() && bytes_ + bytes > LinkProtocol::BatchBytes) Flush();
    pending_.push_back(std::move(entry));
    bytes_ += bytes;
  }
  // Sends what is pending; raises TRefused for a refused entry.
  void Flush() {
    if (pending_.empty()) return;
    const TPutResult result = base_->PutEntries(pending_);
    if (result.Refused) throw TRefused{sent_ + result.Taken, result};
    sent_ += pending_.size();
    pending_.clear();
    bytes_ = 0;
  }

 private:
  TVocabBase* base_;
  std::vector<TEntryPut> pending_;
  size_t bytes_ = 0;
  size_t sent_ = 0;
};

// The second pass's parse on a thread of its own, a little ahead of the
// thread that sends: while the service stores one batch, the next one is
// read. What the parser reports (its entries and its progress steps, in
// order) goes to the sending thread in chunks, so the progress is shown
// there, as the parse itself would show it. The reader stops when this
// object goes; it takes no stop signal (they stay with the thread whose
// waits they end). A process that may run on one CPU only, or that
// cannot start a thread, parses on the sending thread as before.
class TParseAhead {
 public:
  // One thing the parser reported: an entry, or a progress step.
  struct TItem {
    bool Step = false;
    TEntryPut Entry;
    int32_t Position = 0, Total = 0;
  };
  struct TChunk {
    std::vector<TItem> Items;
    // The parse's end (its error, if it failed) follows the items.
    bool Last = false;
    std::exception_ptr Error;
  };

  explicit TParseAhead(const std::string& path) : path_(path) {
    // On one CPU the two threads could only take turns: the caller parses.
    if (OnOneCpu()) return;
    thread_ = StartQuietThread([this] { run(); });  // none: Started() says so
  }
  ~TParseAhead() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  TParseAhead(const TParseAhead&) = delete;
  TParseAhead& operator=(const TParseAhead&) = delete;

  bool Started() const { return thread_.joinable(); }
  // The next chunk, once the reader has it.
  TChunk Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !ready_.empty(); });
    TChunk chunk = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
    return chunk;
  }

 private:
  // A chunk goes when it holds this much text; at most kAhead of them wait.
  static constexpr size_t kChunkBytes = size_t{64} * 1024;
  static constexpr size_t kAhead = 8;

  void run() noexcept {
    try {
      TFileParser parser(path_);
      parser.OnProgress = TParseProgressEvent::Of<&TParseAhead::progress>(this);
      parser.OnEntry() = TEntryEvent::Of<&TParseAhead::entry>(this);
      parser.Parse();
    } catch (...) {
      chunk_.Error = std::current_exception();
    }
    chunk_.Last = true;
    try {
      push();
    } catch (...) {
      // Stopped: nobody takes the end any more.
    }
  }
  void progress(void*, int32_t position, int32_t total, bool& abort) {
    if (stopping()) {
      abort = true;
      throw EAbort();
    }
    TItem item;
    item.Step = true;
    item.Position = position;
    item.Total = total;
    chunk_.Items.push_back(std::move(item));
  }
  void entry(const std::u16string& title, const std::u16string& body) {
    TItem item;
    item.Entry = TEntryPut{title, body};
    chunk_.Items.push_back(std::move(item));
    bytes_ += 2 * (title.size() + body.size());
    if (bytes_ >= kChunkBytes) push();
  }
  bool stopping() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
  }
  // Hands the chunk over, waiting while enough are ahead; raises EAbort when
  // the reader is to stop.
  void push() {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stop_ || ready_.size() < kAhead; });
      if (stop_) throw EAbort();
      ready_.push_back(std::move(chunk_));
    }
    changed_.notify_all();
    chunk_ = TChunk();
    bytes_ = 0;
  }

  std::string path_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<TChunk> ready_;
  bool stop_ = false;
  // The reader's own: the chunk it fills.
  TChunk chunk_;
  size_t bytes_ = 0;
};

// Counts the entries of a pass and raises `message` as a source error at
// the one numbered `index`, so that the parser says where it stands.
class TEntryLocator {
 public:
  TEntryLocator(size_t index, std::string message) : index_(index), message_(std::move(message)) {}
  void Entry(const std::u16string&, const std::u16string&) {
    if (seen_++ == index_) throw EParser(message_);
  }

 private:
  size_t index_;
  std::string message_;
  size_t seen_ = 0;
};

// The service's refusal of an entry as a source error at that entry's row
// and column: the source is read once more up to it. Anything else that
// comes of the reading (the file changed meanwhile) leaves the service's
// error as it stands.
[[noreturn]] void raiseAtEntry(const std::string& path, const TEntrySender::TRefused& refused) {
  TFileParser locator(path);
  TEntryLocator counter(refused.Index, refused.Result.Message);
  locator.OnEntry() = TEntryEvent::Of<&TEntryLocator::Entry>(&counter);
  try {
    locator.Parse();
  } catch (const EParser&) {
    throw;
  } catch (const std::exception&) {
  }
  refused.Result.RaiseRefusal();
  throw EAbort();  // not reached: a refusal always raises
}

// An unnamed file of the temporary folder, open for reading and writing.
int unnamedTemporaryFile() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = tmp && *tmp ? tmp : "/tmp";
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // A file system without unnamed files: a named one, unlinked at once.
  std::string pattern = folder + "/scrivano-source-XXXXXX";
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) RaiseLastOSError();
  ::unlink(pattern.c_str());
  return fd;
}

void writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseLastOSError();
    }
    data += n;
    size -= size_t(n);
  }
}

}  // namespace

TSourceText::TSourceText(const std::string& sourcePath, TCompileProgress& progress)
    : path_(sourcePath) {
  struct stat st {};
  // A source that cannot be looked at is left to the parser, which says why.
  if (::stat(sourcePath.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return;

  auto stopIfAsked = [&] {
    if (progress.StopRequested()) throw EAbort();
  };
  int in;
  // Opening a pipe waits for its writer; a signal may interrupt the wait.
  while ((in = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
    if (errno != EINTR) RaiseLastOSError();
    stopIfAsked();
  }
  struct TCloser {
    int fd;
    ~TCloser() { ::close(fd); }
  } closeIn{in};
  copy_ = unnamedTemporaryFile();
  try {
    char block[65536];
    for (;;) {
      stopIfAsked();
      const ssize_t n = ::read(in, block, sizeof block);
      if (n < 0) {
        if (errno == EINTR) continue;
        RaiseLastOSError();
      }
      if (n == 0) break;
      writeAll(copy_, block, size_t(n));
    }
  } catch (...) {
    ::close(copy_);
    copy_ = -1;
    throw;
  }
  // The parsers open the copy by name, each at its start.
  path_ = "/proc/self/fd/" + std::to_string(copy_);
}

TSourceText::~TSourceText() {
  if (copy_ >= 0) ::close(copy_);
}

std::u16string WithDicExtension(std::u16string name) {
  const size_t slash = name.find_last_of(u"/");
  const size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos && dot > 0 &&
      (slash == std::u16string::npos || dot > slash + 1)) {
    name.erase(dot);
  }
  return name + Utf8ToWide(client_strings::kCompileDicExtension);
}

std::u16string CompiledFileName(const std::string& headerFileName, const std::string& sourcePath) {
  std::u16string name = headerText(headerFileName);
  if (name.empty()) name = Utf8ToWide(std::filesystem::path(sourcePath).filename().string());
  return WithDicExtension(std::move(name));
}

void CompileSource(TVocabMan& vocabMan, const std::string& sourcePath,
                   const std::u16string& fileName, TCompileProgress& progress) {
  TProgressBridge bridge(progress);
  const auto parserProgress = TParseProgressEvent::Of<&TProgressBridge::Progress>(&bridge);
  TVocabBaseSet* set = nullptr;
  std::unique_ptr<TFileParser> parser;
  // Whatever happens: the parser goes, the progress hides, the set is freed.
  struct TCleanup {
    TVocabMan& man;
    TVocabBaseSet*& set;
    std::unique_ptr<TFileParser>& parser;
    TCompileProgress& progress;
    ~TCleanup() {
      parser.reset();
      progress.Hide();
      try {
        man.FreeBaseSet(set);
      } catch (const std::exception&) {
        // The command's own error, if any, is the one to report.
      }
    }
  } cleanup{vocabMan, set, parser, progress};

  progress.Show(client_strings::kCompileCaption);
  progress.Info(client_strings::kSyntaxChecking);
  // The whole source is at hand before the service is asked for anything.
  const TSourceText source(sourcePath, progress);
  set = vocabMan.NewBaseSet();
  parser = std::make_unique<TFileParser>(source.Path());
  parser->OnProgress = parserProgress;
  parser->Parse();

  std::u16string name = fileName.empty() ? CompiledFileName(parser->FileName(), sourcePath)
                                         : WithDicExtension(fileName);
  // File names on this platform are case-sensitive: a dictionary found under
  // another spelling is used under its own name.
  bool exists = false;
  const TFilePathArray files = set->GetFileList();
  for (auto it = files.rbegin(); it != files.rend() && !exists; ++it) {
    const std::u16string listed = Utf8ToWide(*it);
    if (sameFileName(listed, name)) {
      exists = true;
      name = listed;
    }
  }
  if (!exists) {
    if (parser->TitleLangId() == 0) throw Exception(client_strings::kNeedTitleLanguage);
    if (parser->BodyLangId() == 0) throw Exception(client_strings::kNeedBodyLanguage);
    set->CreateBase(name, parser->TitleLangId(), parser->BodyLangId(), parser->Protected(),
                    parser->Compressed());
  }

  {
    // The names: one header rewrite; the base is closed whatever happens.
    TVocabBase* base = set->OpenBase(name);
    std::exception_ptr error;
    try {
      base->BeginParams();
      try {
        base->SetName(headerText(parser->Name()));
        base->SetShortName(headerText(parser->ShortName()));
        base->SetDescription(headerText(parser->Description()));
      } catch (...) {
        error = std::current_exception();
      }
      keepFirst(error, [&] { base->EndParams(); });
    } catch (...) {
      if (!error) error = std::current_exception();
    }
    keepFirst(error, [&] { set->CloseBase(base); });
    if (error) std::rethrow_exception(error);
  }

  parser.reset();
  progress.Info(client_strings::kCreatingWordList);
  TVocabBase* base = set->OpenBase(name);
  std::exception_ptr error;
  std::optional<TEntrySender::TRefused> refused;
  try {
    base->BeginUpdate();
    TEntrySender sender(base);
    try {
      TParseAhead ahead(source.Path());
      if (ahead.Started()) {
        for (bool last = false; !last;) {
          TParseAhead::TChunk chunk = ahead.Take();
          for (TParseAhead::TItem& item : chunk.Items) {
            if (!item.Step) {
              sender.Take(std::move(item.Entry));
              continue;
            }
            // As the parser does: a stop asked inside the text ends the pass.
            bool abort = false;
            bridge.Progress(nullptr, item.Position, item.Total, abort);
            if (abort && item.Position < item.Total) throw EAbort();
          }
          if (chunk.Error) std::rethrow_exception(chunk.Error);
          last = chunk.Last;
        }
      } else {
        parser = std::make_unique<TFileParser>(source.Path());
        parser->OnProgress = parserProgress;
        parser->OnEntry() = TEntryEvent::Of<&TEntrySender::Entry>(&sender);
        parser->Parse();
      }
      sender.Flush();
    } catch (const TEntrySender::TRefused& r) {
      refused = r;
    } catch (...) {
      error = std::current_exception();
    }
    if (error || refused) {
      try {
        base->DiscardChanges();
      } catch (...) {
      }
    }
    if (!error && !refused) {
      progress.Info(client_strings::kCompilingDictionary);
      base->OnProgress = MakeMethod<&TProgressBridge::Progress>(&bridge);
    }
    keepFirst(error, [&] { base->EndUpdate(); });
  } catch (...) {
    if (!error) error = std::current_exception();
  }
  keepFirst(error, [&] { set->CloseBase(base); });
  if (error) std::rethrow_exception(error);
  if (refused) {
    parser.reset();
    raiseAtEntry(source.Path(), *refused);
  }
  // A stop asked for while the service rebuilt: it kept the dictionary.
  if (bridge.Aborted()) throw EAbort();
}
