// The dictionary compiler and the names writer.
#include "dictionary/DicCompiler.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <random>
#include <thread>

#include "dictionary/BZip2.h"
#include "dictionary/BodyCodec.h"
#include "dictionary/CodePages.h"
#include "dictionary/Collation.h"
#include "dictionary/DicTable.h"
#include "dictionary/Languages.h"
#include "platform/SysUtils.h"

namespace {

// Refusals of the compiler.
constexpr const char* kEmptyTitleMsg = "Cannot add entry %u: its title is empty";
constexpr const char* kLongTitleMsg =
    "Cannot add entry %u: its title is %zu bytes long, more than a page holds (%u)";
constexpr const char* kTitleOrderMsg =
    "Cannot add entry %u: its title \"%s\" does not follow \"%s\" in title order";
constexpr const char* kTooManyLayersMsg =
    "Cannot add entry %u: the dictionary would need more than ten index layers";
constexpr const char* kTooLargeMsg = "Cannot add entry %u: the dictionary would reach 2 GiB";
constexpr const char* kInTheWayMsg = "Cannot create %s: %s is in its place";
constexpr const char* kNamesTooLongMsg =
    "Name and short name of dictionary %s do not fit its names page (%zu characters, at most %d)";

// Takes an advisory lock on the whole file; fails at once when another
// process (or another open file of this one) holds a conflicting lock.
void LockFile(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0) RaiseLastOSError();
}

void WriteFully(int fd, const uint8_t* data, size_t length, off_t offset) {
  while (length > 0) {
    const ssize_t n = pwrite(fd, data, length, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseLastOSError();
    }
    data += n;
    length -= size_t(n);
    offset += n;
  }
}

// Closes a descriptor on every path out of a scope.
struct FdGuard {
  int fd;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
};

// What stands at a path where a new file is to be made, for the refusal; null
// for a regular file of this user, which may be replaced.
const char* InTheWay(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (!S_ISREG(st.st_mode)) return "a special file";
  if (st.st_uid != geteuid()) return "another user's file";
  return nullptr;
}

// Creates `path` afresh, never through a symbolic link. A regular file of
// this user there is removed first, once no reader holds it (it stays whole
// when one does).
int CreateFresh(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (const char* what = InTheWay(st)) throw Exception(Format(kInTheWayMsg, path.c_str(), what));
    const int old = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (old < 0) RaiseLastOSError();
    FdGuard guard{old};
    if (::fstat(old, &st) != 0) RaiseLastOSError();
    if (const char* what = InTheWay(st)) throw Exception(Format(kInTheWayMsg, path.c_str(), what));
    LockFile(old, F_WRLCK);
    if (::unlink(path.c_str()) != 0) RaiseLastOSError();
  } else if (errno != ENOENT) {
    RaiseLastOSError();
  }
  // Whatever appeared at the path meanwhile makes this fail rather than be
  // written through.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) RaiseLastOSError();
  return fd;
}

// Bodies in flight at most (queued, being compressed or waiting for the
// bodies before them), and their stored bytes: the caller's thread waits for
// the oldest when either is reached.
constexpr size_t kMaxPendingBodies = 64;
constexpr size_t kMaxPendingBytes = size_t{32} << 20;

// A long stored body becomes the byte 0x00 and its compressed form when
// that is shorter.
void PackStored(std::string& s, std::string (*compress)(std::string_view)) {
  const std::string packed = compress(s);
  if (packed.size() + 1 < s.size()) {
    s.assign(1, '\0');
    s += packed;
  }
}

unsigned DefaultCompressionThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores < 2 ? 0 : std::min(cores, TVocabCompiler::kMaxCompressionThreads);
}

}  // namespace

// One entry's body on its way into the body stream.
struct TVocabCompiler::TBodyJob {
  std::string body;      // stored form; the compressed form once done, if shorter
  uint8_t* offset_slot;  // BodyOffset of the entry's leaf item
  size_t counted;        // bytes counted in pending_bytes_
  bool compress;         // handed to the pool
  bool done = false;     // set by the pool under its mutex
  std::exception_ptr error;
};

// Workers that compress the bodies handed to them, in any order. A job is
// the pool's from Submit until it is done; then it is the compiler's again.
class TVocabCompiler::TCompressPool {
 public:
  TCompressPool(unsigned threads, TCompressFn compress) : compress_(compress) {
    try {
      for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
    } catch (...) {
      stop();
      throw;
    }
  }
  // Jobs not started are left undone; the ones running are finished.
  ~TCompressPool() { stop(); }
  TCompressPool(const TCompressPool&) = delete;
  TCompressPool& operator=(const TCompressPool&) = delete;

  void Submit(TBodyJob* job) {
    {
      std::lock_guard lock(mutex_);
      todo_.push_back(job);
    }
    work_cv_.notify_one();
  }
  bool IsDone(const TBodyJob* job) {
    std::lock_guard lock(mutex_);
    return job->done;
  }
  void Wait(const TBodyJob* job) {
    std::unique_lock lock(mutex_);
    done_cv_.wait(lock, [job] { return job->done; });
  }

 private:
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    work_cv_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_cv_.wait(lock, [this] { return stop_ || !todo_.empty(); });
      if (stop_) return;
      TBodyJob* job = todo_.front();
      todo_.pop_front();
      lock.unlock();
      std::exception_ptr error;
      try {
        PackStored(job->body, compress_);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      job->error = error;
      job->done = true;
      done_cv_.notify_all();
    }
  }

  TCompressFn compress_;
  std::mutex mutex_;
  std::condition_variable work_cv_;
  std::condition_variable done_cv_;
  std::deque<TBodyJob*> todo_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

void CheckFileCanBeCreated(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (const char* what = InTheWay(st)) throw Exception(Format(kInTheWayMsg, path.c_str(), what));
}

void TAllocMan::ChunkRelease::operator()(uint8_t* chunk) const { munmap(chunk, kChunkSize); }

TAllocMan::TAllocMan(uint32_t block_size)
    : block_size_(block_size), per_chunk_(uint32_t(kChunkSize / block_size)) {}

uint8_t* TAllocMan::Alloc() {
  const size_t inside = used_ % per_chunk_;
  if (inside == 0) {
    // Anonymous memory comes zeroed from the system; populated at once rather
    // than one page fault at a time.
    void* chunk = mmap(nullptr, kChunkSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (chunk == MAP_FAILED) throw std::bad_alloc();
    chunks_.emplace_back(static_cast<uint8_t*>(chunk));
  }
  ++used_;
  return chunks_.back().get() + inside * block_size_;
}

TVocabCompiler::TVocabCompiler()
    : threads_(DefaultCompressionThreads()), compress_(CompressString) {
  hdr_.Signature = kDicSignature;
  hdr_.Version = kDicVersion;
  hdr_.PageSize = kDicPageSize;
  hdr_.LeafStart = kDicPageSize;
  hdr_.BodyStart = kDicPageSize;
  hdr_.TitleLocale = kDicDefaultLocale;
  hdr_.BodyLocale = kDicDefaultLocale;
  std::random_device seed;
  std::mt19937 random(seed());
  uint32_t key[32];
  for (uint32_t& word : key) word = uint32_t(random());
  std::memcpy(reinterpret_cast<uint8_t*>(&hdr_) + offsetof(TDicHeader, ScrambleKey), key,
              sizeof key);
}

TVocabCompiler::~TVocabCompiler() {
  try {
    Close();
  } catch (...) {
    // Nobody to tell; the caller that cares calls Close itself.
  }
}

void TVocabCompiler::SetCompressionThreads(unsigned count) {
  if (IsOpen()) throw Exception("The dictionary compiler is already open");
  threads_ = std::min(count, kMaxCompressionThreads);
}

void TVocabCompiler::SetScrambleKey(const uint32_t (&key)[32]) {
  if (IsOpen()) throw Exception("The dictionary compiler is already open");
  std::memcpy(reinterpret_cast<uint8_t*>(&hdr_) + offsetof(TDicHeader, ScrambleKey), key,
              sizeof key);
}

void TVocabCompiler::SetCompressor(TCompressFn compress) {
  if (IsOpen()) throw Exception("The dictionary compiler is already open");
  compress_ = compress;
}

void TVocabCompiler::Open(const std::string& file_name) {
  if (IsOpen()) throw Exception("The dictionary compiler is already open");
  // A file in a code page this system cannot convert could never be read back.
  const uint16_t title_code_page = LocaleToCodePage(hdr_.TitleLocale);
  LocaleToCodePage(hdr_.BodyLocale);
  auto encoder = std::make_unique<TBodyEncoder>(hdr_.TitleLocale, hdr_.BodyLocale);
  const int16_t* const title_from_wide = SingleBytePageFromWide(title_code_page);
  const int fd = CreateFresh(file_name);
  FdGuard guard{fd};
  LockFile(fd, F_WRLCK);
  guard.fd = -1;
  fd_ = fd;
  file_name_ = file_name;
  title_code_page_ = title_code_page;
  title_from_wide_ = title_from_wide;
  encoder_ = std::move(encoder);
  // The running state of a previous build, if any, starts afresh.
  hdr_.EntryCount = 0;
  hdr_.BodySize = 0;
  hdr_.LayerCount = 0;
  uint8_t* const raw = reinterpret_cast<uint8_t*>(&hdr_);
  std::memset(raw + offsetof(TDicHeader, LayerStart), 0, sizeof hdr_.LayerStart);
  std::memset(raw + offsetof(TDicHeader, FirstLetterCounts), 0,
              sizeof hdr_.FirstLetterCounts + sizeof hdr_.LetterCounts);
  alloc_ = std::make_unique<TAllocMan>(hdr_.PageSize);
  page_man_ = TPageMan(hdr_.PageSize);
  body_fill_ = hdr_.PageSize;
  failure_ = nullptr;
}

int TVocabCompiler::indexPagesForNewLeaf(size_t title_bytes) const {
  // Replays the index building of a new leaf page on page counts and free
  // space alone.
  struct Layer {
    size_t pages;
    int free;
    int first_key;
  };
  std::vector<Layer> sim;
  TPageMan pm(hdr_.PageSize);
  for (const auto& layer : layers_) {
    pm.Page = layer.back();
    const int free = pm.FreeSpace();
    pm.Page = layer.front();
    sim.push_back({layer.size(), free, pm.ItemCount() > 0 ? pm.ItemLength(0) - 8 : -1});
  }
  int added = 0;
  bool overflow = false;
  const int t = int(title_bytes);
  std::function<void(size_t, int)> add_item;
  std::function<void(size_t)> start_page = [&](size_t k) {
    ++sim[k].pages;
    sim[k].free = int(hdr_.PageSize) - 4;
    ++added;
    if (sim[k].pages == 2) add_item(k + 1, sim[k].first_key);
    if (sim[k].pages >= 2) add_item(k + 1, t);
  };
  add_item = [&](size_t k, int key) {
    if (overflow) return;
    if (k == sim.size()) {
      if (k >= kDicMaxLayers) {
        overflow = true;
        return;
      }
      sim.push_back({0, 0, -1});
      start_page(k);
    }
    if (!overflow && sim[k].free < key + 8) start_page(k);
    if (overflow) return;
    sim[k].free -= key + 8 + 2;
    if (sim[k].pages == 1 && sim[k].first_key < 0) sim[k].first_key = key;
  };
  add_item(0, t);
  return overflow ? -1 : added;
}

void TVocabCompiler::AddEntry(std::u16string_view title, std::u16string_view body) {
  if (!IsOpen()) throw Exception("The dictionary compiler is not open");
  // Bodies finished meanwhile go into the stream; a compression error that
  // came up there is raised before this entry changes anything.
  if (failure_ || !pending_.empty()) retireBodies(false);
  const uint32_t ordinal = hdr_.EntryCount;
  // Every check comes first: a refused entry leaves the build as it was.
  if (title.empty()) throw Exception(Format(kEmptyTitleMsg, ordinal));
  bool lossless = true;
  std::string_view t;
  if (title_from_wide_ != nullptr) {
    // One byte per character, into a buffer kept between entries.
    if (title_bytes_.size() < title.size()) title_bytes_.resize(title.size());
    lossless = WideToSingleBytes(title_from_wide_, title, title_bytes_.data());
    t = std::string_view(title_bytes_.data(), title.size());
  } else {
    title_bytes_ = WideToCodePage(title_code_page_, title, &lossless);
    t = title_bytes_;
  }
  if (t.empty()) throw Exception(Format(kEmptyTitleMsg, ordinal));
  if (t.size() > hdr_.PageSize - 12) {
    throw Exception(Format(kLongTitleMsg, ordinal, t.size(), hdr_.PageSize - 12));
  }
  // Order is what the reader will see: the title as it reads back.
  std::u16string converted;
  if (!lossless) converted = CodePageToWide(title_code_page_, t);
  const std::u16string_view stored_title = lossless ? title : std::u16string_view(converted);
  if (ordinal > 0 && CompareTitles(last_title_, stored_title) >= 0) {
    throw Exception(Format(kTitleOrderMsg, ordinal, WideToUtf8(stored_title).c_str(),
                           WideToUtf8(last_title_).c_str()));
  }
  // Into the encoder's buffer: most bodies need no memory of their own.
  std::string_view s = encoder_->Encode(body);
  bool to_pool = hdr_.Compressed && s.size() > kDicCompressThreshold;
  const auto pack = [&] {
    stored_.assign(s);
    PackStored(stored_, compress_);
    s = stored_;
    to_pool = false;
  };
  if (to_pool && threads_ == 0) pack();
  page_man_.Page = leaves_.empty() ? nullptr : leaves_.back();
  const bool new_leaf = leaves_.empty() || page_man_.FreeSpace() < int(t.size() + 4);
  size_t new_pages = 0;
  if (new_leaf) {
    const int index_pages = indexPagesForNewLeaf(t.size());
    if (index_pages < 0) throw Exception(Format(kTooManyLayersMsg, ordinal));
    new_pages = 1 + size_t(index_pages);
  }
  // Header, names page, the pages so far, the new ones and the body pages.
  // Bodies still in flight count with their uncompressed length; only when
  // that bound is too much are they (and this one) finished for the exact sum.
  // The compiler's pages are kDicPageSize bytes, a power of two: the body
  // pages are rounded up by a mask.
  static_assert(std::has_single_bit(kDicPageSize));
  const auto too_large = [&] {
    const uint64_t page_size = hdr_.PageSize;
    const uint64_t body_end = uint64_t(hdr_.BodySize) + pending_bytes_ + s.size();
    const uint64_t body_bytes = (body_end + page_size - 1) & ~(page_size - 1);
    const uint64_t pages = 2 + index_page_count_ + leaves_.size() + new_pages;
    return pages * page_size + body_bytes > kDicMaxFileSize;
  };
  if (too_large()) {
    drainBodies();
    if (to_pool) pack();
    if (too_large()) throw Exception(Format(kTooLargeMsg, ordinal));
  }
  if (to_pool || !pending_.empty()) {
    while (!pending_.empty() &&
           (pending_.size() >= kMaxPendingBodies || pending_bytes_ >= kMaxPendingBytes)) {
      retireBodies(true);
    }
    if (to_pool && !pool_) pool_ = std::make_unique<TCompressPool>(threads_, compress_);
  }

  hdr_.FirstLetterCounts[uint8_t(t[0])] += 1;
  for (const char b : t) hdr_.LetterCounts[uint8_t(b)] += 1;
  if (new_leaf) startLeafPage(t);
  page_man_.Page = leaves_.back();
  uint8_t* p = page_man_.AddItem(int(t.size() + 4));
  uint8_t* const offset_slot = p;
  TPageMan::WriteU32(p, hdr_.BodySize);
  TPageMan::WriteBytes(p, t);
  hdr_.EntryCount += 1;
  last_title_.assign(stored_title);
  if (!to_pool && pending_.empty()) {
    appendBody(s);
    return;
  }
  // The offset is written when the bodies before this one are in the stream.
  auto job = std::make_unique<TBodyJob>();
  job->offset_slot = offset_slot;
  job->counted = s.size();
  job->compress = to_pool;
  job->done = !to_pool;
  job->body.assign(s);
  pending_bytes_ += job->counted;
  pending_.push_back(std::move(job));
  if (!to_pool) return;
  TBodyJob* const queued = pending_.back().get();
  try {
    pool_->Submit(queued);
  } catch (...) {
    // Never handed over, so the pool never touches it: its error comes out
    // in its turn like a worker's.
    queued->error = std::current_exception();
    queued->compress = false;
    queued->done = true;
  }
}

void TVocabCompiler::retireBodies(bool wait) {
  if (failure_) raiseFailure();
  bool first = true;
  while (!pending_.empty()) {
    TBodyJob* job = pending_.front().get();
    if (job->compress) {
      if (wait && first) {
        pool_->Wait(job);
      } else if (!pool_->IsDone(job)) {
        return;
      }
    }
    first = false;
    if (job->error) {
      failure_ = job->error;
      raiseFailure();
    }
    uint8_t* slot = job->offset_slot;
    TPageMan::WriteU32(slot, hdr_.BodySize);
    appendBody(job->body);
    pending_bytes_ -= job->counted;
    pending_.pop_front();
  }
}

void TVocabCompiler::drainBodies() {
  while (!pending_.empty()) retireBodies(true);
  if (failure_) raiseFailure();
}

void TVocabCompiler::raiseFailure() const { std::rethrow_exception(failure_); }

void TVocabCompiler::startLeafPage(std::string_view t) {
  leaves_.push_back(alloc_->Alloc());
  addIndexItem(0, hdr_.EntryCount, uint32_t(leaves_.size() - 1), t, t);
}

void TVocabCompiler::addIndexItem(size_t layer, uint32_t first_ordinal, uint32_t child,
                                  std::string_view key, std::string_view t) {
  if (layer == layers_.size()) {
    // indexPagesForNewLeaf has made sure that this never reaches an eleventh layer.
    layers_.emplace_back();
    startLayerPage(layer, t);
  }
  page_man_.Page = layers_[layer].back();
  if (page_man_.FreeSpace() < int(key.size() + 8)) startLayerPage(layer, t);
  page_man_.Page = layers_[layer].back();
  uint8_t* p = page_man_.AddItem(int(key.size() + 8));
  TPageMan::WriteU32(p, first_ordinal);
  TPageMan::WriteU32(p, child);
  TPageMan::WriteBytes(p, key);
}

void TVocabCompiler::startLayerPage(size_t layer, std::string_view t) {
  layers_[layer].push_back(alloc_->Alloc());
  ++index_page_count_;
  const size_t pages = layers_[layer].size();
  if (pages == 2) {
    page_man_.Page = layers_[layer].front();
    const std::string first_key(reinterpret_cast<const char*>(page_man_.ItemPtr(0)) + 8,
                                size_t(page_man_.ItemLength(0) - 8));
    addIndexItem(layer + 1, 0, 0, first_key, t);
  }
  if (pages >= 2) addIndexItem(layer + 1, hdr_.EntryCount, uint32_t(pages - 1), t, t);
}

void TVocabCompiler::appendBody(std::string_view s) {
  hdr_.BodySize += uint32_t(s.size());
  while (!s.empty()) {
    if (body_fill_ == hdr_.PageSize) {
      body_pages_.push_back(alloc_->Alloc());
      body_fill_ = 0;
    }
    const size_t n = std::min<size_t>(s.size(), hdr_.PageSize - body_fill_);
    std::memcpy(body_pages_.back() + body_fill_, s.data(), n);
    body_fill_ += uint32_t(n);
    s.remove_prefix(n);
  }
}

void TVocabCompiler::writePages() {
  const uint32_t page_size = hdr_.PageSize;
  uint32_t key[32];
  ScrambleKeyOf(hdr_, key);
  std::vector<uint8_t*> order;
  uint32_t next_page = 1;
  for (size_t k = layers_.size(); k-- > 0;) {
    hdr_.LayerStart[k] = next_page * page_size;
    for (uint8_t* page : layers_[k]) order.push_back(page), ++next_page;
  }
  hdr_.LayerCount = uint32_t(layers_.size());
  hdr_.LeafStart = next_page * page_size;
  for (uint8_t* page : leaves_) order.push_back(page), ++next_page;
  hdr_.BodyStart = next_page * page_size;
  for (uint8_t* page : body_pages_) order.push_back(page), ++next_page;
  hdr_.NamesPage = next_page * page_size;
  uint8_t* names = alloc_->Alloc();
  page_man_.Page = names;
  for (int i = 0; i < 3; ++i) page_man_.AddItem(0);
  order.push_back(names);

  if (hdr_.Protected) {
    for (size_t i = 0; i < order.size(); ++i) {
      ScramblePage(order[i], page_size, uint32_t(i + 1), key);
    }
  }
  // Sequentially from page 1, many pages per call; pages that lie next to
  // each other in memory go out as one piece.
  std::vector<iovec> pieces;
  for (uint8_t* page : order) {
    if (!pieces.empty() &&
        static_cast<uint8_t*>(pieces.back().iov_base) + pieces.back().iov_len == page) {
      pieces.back().iov_len += page_size;
    } else {
      pieces.push_back({page, page_size});
    }
  }
  off_t offset = page_size;
  for (size_t i = 0; i < pieces.size(); i += IOV_MAX) {
    const size_t n = std::min<size_t>(IOV_MAX, pieces.size() - i);
    size_t length = 0;
    for (size_t j = i; j < i + n; ++j) length += pieces[j].iov_len;
    ssize_t written = pwritev(fd_, pieces.data() + i, int(n), offset);
    if (written < 0 && errno != EINTR) RaiseLastOSError();
    if (written < 0) written = 0;
    // A short write goes on piece by piece.
    size_t done = 0;
    for (size_t j = i; j < i + n; ++j) {
      const size_t len = pieces[j].iov_len;
      if (done + len > size_t(written)) {
        const size_t skip = size_t(written) > done ? size_t(written) - done : 0;
        WriteFully(fd_, static_cast<uint8_t*>(pieces[j].iov_base) + skip, len - skip,
                   offset + off_t(done + skip));
      }
      done += len;
    }
    offset += off_t(length);
  }
  hdr_.Created = Now();
  std::vector<uint8_t> header_page(page_size, 0);
  std::memcpy(header_page.data(), &hdr_, kDicHeaderSize);
  WriteFully(fd_, header_page.data(), page_size, 0);
  if (fsync(fd_) != 0) RaiseLastOSError();
}

void TVocabCompiler::Close() {
  if (!IsOpen()) return;
  try {
    drainBodies();
    writePages();
  } catch (...) {
    release();
    throw;
  }
  const int fd = fd_;
  fd_ = -1;
  release();
  if (::close(fd) != 0) RaiseLastOSError();
}

void TVocabCompiler::release() {
  // The workers go first: they may still hold jobs of pending_.
  pool_.reset();
  pending_.clear();
  pending_bytes_ = 0;
  failure_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  layers_.clear();
  index_page_count_ = 0;
  leaves_.clear();
  body_pages_.clear();
  alloc_.reset();
  encoder_.reset();
  page_man_.Page = nullptr;
  last_title_.clear();
}

void TVocabCompiler::WriteDictionaryNames(const std::string& file_name, std::u16string_view name,
                                          std::u16string_view short_name,
                                          std::u16string_view description) {
  const int fd = ::open(file_name.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) RaiseLastOSError();
  FdGuard guard{fd};
  LockFile(fd, F_WRLCK);
  struct stat st {};
  if (fstat(fd, &st) != 0) RaiseLastOSError();
  const char* path = file_name.c_str();
  TDicHeader h{};
  const ssize_t got = st.st_size >= 4 ? pread(fd, &h, kDicHeaderSize, 0) : 0;
  if (got < 0) RaiseLastOSError();
  if (got >= 4 && h.Signature == kDicOldSignature) throw Exception(Format(kDicOldFormatMsg, path));
  if (got < 4 || h.Signature != kDicSignature) throw Exception(Format(kDicNotBaseMsg, path));
  if (got >= 8 && h.Version > kDicVersion) throw Exception(Format(kDicUnknownVersionMsg, path));
  if (size_t(got) < kDicHeaderSize) {
    throw Exception(Format(kDicDamagedMsg, path, "the file is shorter than its header"));
  }
  if (!IsValidPageSize(h.PageSize) || h.NamesPage % h.PageSize != 0 ||
      uint64_t(h.NamesPage) + h.PageSize > uint64_t(st.st_size)) {
    throw Exception(Format(kDicDamagedMsg, path, "the names page lies outside the file"));
  }
  std::vector<uint8_t> page(h.PageSize, 0);
  TPageMan pm(h.PageSize);
  pm.Page = page.data();
  // Two items and the third one's slot must fit.
  const int limit = (int(h.PageSize) - 2 - 3 * 2) / 2;
  if (name.size() + short_name.size() > size_t(limit)) {
    throw Exception(Format(kNamesTooLongMsg, path, name.size() + short_name.size(), limit));
  }
  uint8_t* p = pm.AddItem(int(2 * name.size()));
  TPageMan::WriteWide(p, name);
  p = pm.AddItem(int(2 * short_name.size()));
  TPageMan::WriteWide(p, short_name);
  size_t n = std::min(description.size(), size_t(pm.FreeSpace() / 2));
  // Never keep half of a surrogate pair.
  if (n > 0 && n < description.size() && description[n - 1] >= 0xD800 &&
      description[n - 1] < 0xDC00) {
    --n;
  }
  p = pm.AddItem(int(2 * n));
  TPageMan::WriteWide(p, description.substr(0, n));
  if (h.Protected) {
    uint32_t key[32];
    ScrambleKeyOf(h, key);
    ScramblePage(page.data(), h.PageSize, h.NamesPage / h.PageSize, key);
  }
  WriteFully(fd, page.data(), page.size(), off_t(h.NamesPage));
  if (fsync(fd) != 0) RaiseLastOSError();
  guard.fd = -1;
  if (::close(fd) != 0) RaiseLastOSError();
}
