// DOS handles on host files: open and create with share modes, read, write,
// seek, commit, close; erase and rename; the open-file registry that the end
// of a run closes; fault hooks and the file log.
#include <fcntl.h>
#include <pthread.h>
#include <setjmp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include "files_internal.h"
#include "platform/runner.h"

namespace plat {
namespace {

// Binary writes of at least kBulkWrite bytes to a work file (SetWriteBehind)
// are written behind in blocks of kWriteBlock.
constexpr std::size_t kBulkWrite = 16 * 1024;
constexpr std::size_t kWriteBlock = 256 * 1024;
// Reads smaller than this from a read-ahead file come from a block this big.
constexpr std::size_t kReadAheadBlock = 256 * 1024;
// A mapped file's window of address space: at least this, and twice the file.
constexpr std::size_t kMapWindow = 64u << 20;
// Mapped reads go by regions of 64 KB, each read by calls its first
// kCallsBeforeMap times (see ReadOften).
constexpr int kRegionShift = 16;
constexpr uint8_t kCallsBeforeMap = 16;

struct FileLayerState {
  std::vector<FileImpl*> open;  // every open handle, in opening order
  std::vector<FileLogEntry> log;
};

// Never destroyed: handles that static objects of other modules still hold
// are closed by their destructors or exit handlers after the statics of this
// file would be gone.
FileLayerState& S() {
  static FileLayerState* s = new FileLayerState;
  return *s;
}

void Register(FileImpl* f) { S().open.push_back(f); }

void Unregister(FileImpl* f) {
  auto& v = S().open;
  auto it = std::find(v.begin(), v.end(), f);
  if (it != v.end()) v.erase(it);
}

// Share modes are OFD locks on bytes far beyond any real end of file, so they
// never meet the record locks that programs take on file data. Only shared
// locks are taken (an exclusive one needs a handle open for writing); each
// opener marks what it is, then probes for the marks it cannot live with:
//   kOpenByte    every opener;
//   kCompatByte  compatibility openers: no one else may hold kOpenByte;
//   kDenyWrByte  deny-write openers: no one else may hold kWriterByte;
//   kWriterByte  openers that may write: no one else may hold kDenyWrByte.
// Mark first, probe second: two openers racing may both be refused, never
// both admitted. Locks of one open file description never conflict with each
// other, so a probe sees only other openers, in this process or another.
constexpr off_t kSentinel = off_t(1) << 62;
constexpr off_t kOpenByte = kSentinel;
constexpr off_t kCompatByte = kSentinel + 1;
constexpr off_t kDenyWrByte = kSentinel + 2;
constexpr off_t kWriterByte = kSentinel + 3;

// 0 taken, -1 locks not supported on this file system.
int Mark(int fd, off_t at) {
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  while (::fcntl(fd, F_OFD_SETLK, &fl) < 0) {
    if (errno == EINTR) continue;
    return -1;
  }
  return 0;
}

// True when another opener holds a mark on `at`.
bool HeldByOther(int fd, off_t at) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  if (::fcntl(fd, F_OFD_GETLK, &fl) < 0) return false;
  return fl.l_type != F_UNLCK;
}

// 0 or 32. Where the file system has no locks, opens are not share-checked.
int TakeShare(int fd, Share share, Access access) {
  if (Mark(fd, kOpenByte) < 0) return 0;
  if (HeldByOther(fd, kCompatByte)) return doserr::kShareViolation;
  if (share == Share::Compat) {
    Mark(fd, kCompatByte);
    return HeldByOther(fd, kOpenByte) ? doserr::kShareViolation : 0;
  }
  if (access != Access::Read) {
    Mark(fd, kWriterByte);
    if (HeldByOther(fd, kDenyWrByte)) return doserr::kShareViolation;
  }
  if (share == Share::DenyWrite) {
    Mark(fd, kDenyWrByte);
    if (HeldByOther(fd, kWriterByte)) return doserr::kShareViolation;
  }
  return 0;
}

// For erase and rename: holds the compatibility mark on the file (so no one
// new gets in) and tells whether another opener holds it. Returns the probe
// handle (or -1: nothing to probe, e.g. a symlink or an unreadable file) and
// sets *held.
int ProbeHeld(const internal::HostName& h, bool* held) {
  *held = false;
  int fd = internal::OpenBeneath(h.root, h.rel, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, true);
  if (fd < 0) fd = internal::OpenBeneath(h.root, h.rel, O_WRONLY | O_NONBLOCK | O_NOCTTY, 0, true);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || Mark(fd, kCompatByte) < 0) {
    ::close(fd);
    return -1;
  }
  Mark(fd, kOpenByte);
  *held = HeldByOther(fd, kOpenByte);
  return fd;
}

int AccessFlags(Access a) {
  switch (a) {
    case Access::Read:
      return O_RDONLY;
    case Access::Write:
      return O_WRONLY;
    default:
      return O_RDWR;
  }
}

void Attach(File& f, int fd, std::string_view dos, std::string host, Access access, Share share) {
  auto impl = std::make_unique<FileImpl>();
  impl->fd = fd;
  impl->share = share;
  impl->dos = std::string(dos);
  impl->host = std::move(host);
  impl->access = access;
  impl->level = internal::RunDepth();
  Register(impl.get());
  f.impl = std::move(impl);
}

bool ReadOnlyMode(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// Closes host handles on a thread of its own. Made once and never destroyed,
// so that it outlives every static; a fork waits until it is idle, and the
// child makes its own (the parent's thread does not come along).
class Closer {
 public:
  void Close(int fd) {
    std::unique_lock<std::mutex> lock(m_);
    if (!running_) {
      try {
        std::thread([this] { Run(); }).detach();
        running_ = true;
      } catch (...) {
        lock.unlock();
        ::close(fd);  // no thread to be had: at once
        return;
      }
    }
    fds_.push_back(fd);
    work_.notify_one();
  }
  void WaitIdle() {
    std::unique_lock<std::mutex> lock(m_);
    idle_.wait(lock, [this] { return fds_.empty() && !busy_; });
  }

 private:
  void Run() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);  // signals stay the program's
    std::vector<int> batch;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(m_);
        busy_ = false;
        idle_.notify_all();
        work_.wait(lock, [this] { return !fds_.empty(); });
        batch.swap(fds_);
        busy_ = true;
      }
      for (int fd : batch) ::close(fd);
      batch.clear();
    }
  }
  std::mutex m_;
  std::condition_variable work_, idle_;
  std::vector<int> fds_;
  bool running_ = false;
  bool busy_ = false;
};

Closer*& TheCloser() {
  static Closer* c = nullptr;
  return c;
}

void CloseLater(int fd) {
  Closer*& c = TheCloser();
  if (c == nullptr) {
    c = new Closer;
    static const bool handlers = [] {
      pthread_atfork(
          [] {
            if (TheCloser() != nullptr) TheCloser()->WaitIdle();
          },
          nullptr, [] { TheCloser() = nullptr; });
      return true;
    }();
    (void)handlers;
  }
  c->Close(fd);
}

}  // namespace

FileImpl::~FileImpl() {
  internal::Unmap(*this);
  if (fd >= 0) {
    ::close(fd);
    Unregister(this);
  }
}

File::File() = default;
File::~File() {
  if (IsOpen()) internal::CloseFile(*this);
}
File::File(File&&) noexcept = default;
File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    if (IsOpen()) internal::CloseFile(*this);
    impl = std::move(o.impl);
  }
  return *this;
}
bool File::IsOpen() const { return impl && impl->fd >= 0; }
const std::string& File::Name() const {
  static const std::string empty;
  return impl ? impl->dos : empty;
}

namespace internal {

FaultTable gFaultTable;

void Unmap(FileImpl& impl) {
  if (impl.map != nullptr) ::munmap(impl.map, impl.mapLen);
  impl.map = nullptr;
  impl.mapLen = 0;
}

// A copy out of a mapped file meets SIGBUS where the host cannot give the
// page: an I/O error, or the file cut short from outside while it is open.
// The copy is guarded: the signal then lands back in CopyMapped, which says
// so, and the read goes by a call, which reports what happened as a DOS
// error (or a short read). Any other SIGBUS goes on to whatever handled it
// before (the runner's crash handler, a sanitizer, the default action).
thread_local sigjmp_buf* tMappedCopy = nullptr;
struct sigaction gBusBefore;

void MappedCopyBus(int sig, siginfo_t* info, void* ctx) {
  if (sigjmp_buf* guard = tMappedCopy) {
    tMappedCopy = nullptr;
    siglongjmp(*guard, 1);
  }
  if (gBusBefore.sa_flags & SA_SIGINFO) {
    if (gBusBefore.sa_sigaction) return gBusBefore.sa_sigaction(sig, info, ctx);
  } else if (gBusBefore.sa_handler != SIG_DFL && gBusBefore.sa_handler != SIG_IGN) {
    return gBusBefore.sa_handler(sig);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGBUS, &dfl, nullptr);
  raise(SIGBUS);
}

void GuardMappedCopies() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_sigaction = MappedCopyBus;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigaction(SIGBUS, &sa, &gBusBefore);
  });
}

// Copies n bytes of the map from pos; false when the host could not give
// them (nothing is then known of buf).
bool CopyMapped(const FileImpl& impl, int64_t pos, void* buf, std::size_t n) {
  sigjmp_buf guard;
  if (sigsetjmp(guard, 0) != 0) return false;
  tMappedCopy = &guard;
  std::memcpy(buf, impl.map + pos, n);
  tMappedCopy = nullptr;
  return true;
}

// A window that holds the first `upto` bytes of the file (mapped beyond the
// file's end, which costs address space only; bytes past the end are never
// touched). False when the host cannot map the file: reads are then calls.
bool MapUpTo(FileImpl& impl, int64_t upto) {
  std::size_t len = kMapWindow;
  while (static_cast<int64_t>(len) < 2 * upto) len *= 2;
  GuardMappedCopies();
  void* m = ::mmap(nullptr, len, PROT_READ, MAP_SHARED, impl.fd, 0);
  if (m == MAP_FAILED) {
    impl.mappedReads = false;
    return false;
  }
  Unmap(impl);
  impl.map = static_cast<char*>(m);
  impl.mapLen = len;
  return true;
}

// Whether the regions that [pos, pos + n) touches were all read often
// enough to be read through the map; each read is counted. A region's first
// reads are calls: mapping a region in costs about as much as that many
// calls, and pays only for a region read again and again.
bool ReadOften(FileImpl& impl, int64_t pos, std::size_t n) {
  const auto first = static_cast<std::size_t>(pos >> kRegionShift);
  const auto last = static_cast<std::size_t>((pos + static_cast<int64_t>(n) - 1) >> kRegionShift);
  if (last >= impl.regionReads.size()) impl.regionReads.resize(last + 1 + last / 2, 0);
  bool often = true;
  for (std::size_t r = first; r <= last; ++r) {
    uint8_t& c = impl.regionReads[r];
    if (c < kCallsBeforeMap) {
      ++c;
      often = false;
    }
  }
  return often;
}

// The handle's own write reached `end`: the file is at least that long.
inline void Grew(FileImpl& impl, int64_t end) {
  if (end > impl.size) impl.size = end;
}

bool TakeFaultSlow(FileOp op, int* dosError, std::size_t* shortBy) {
  auto& s = gFaultTable;
  // Every armed fault of this operation counts the call; the first one due fires.
  auto due = s.faults.end();
  for (auto it = s.faults.begin(); it != s.faults.end(); ++it) {
    if (it->op != op) continue;
    if (--it->countdown <= 0 && due == s.faults.end()) due = it;
  }
  if (due == s.faults.end()) return false;
  *dosError = due->dosError;
  if (shortBy) *shortBy = due->shortBy;
  s.faults.erase(due);
  return true;
}

int OpenFile(File& f, std::string_view name, Access access, Share share) {
  // Opening an open File closes it first, as DOS programs reusing a file
  // variable expect; a failed open leaves it closed.
  if (f.IsOpen()) CloseFile(f);
  HostName h;
  if (int r = Resolve(name, false, h)) return r;
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
  // A write-only handle is opened for reading too where the file allows it:
  // the share marks are shared locks, which need a readable handle (FileRead
  // still refuses it).
  int fd = OpenBeneath(h.root, h.rel,
                       AccessFlags(access == Access::Write ? Access::ReadWrite : access) | O_NONBLOCK | O_NOCTTY, 0);
  if (fd == -EACCES && access == Access::Write) fd = OpenBeneath(h.root, h.rel, O_WRONLY | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) return DosErrorFromErrno(-fd);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return doserr::kAccessDenied;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (int r = TakeShare(fd, share, access)) {
    ::close(fd);
    return r;
  }
  Attach(f, fd, name, h.Host(), access, share);
  return 0;
}

int CreateFile(File& f, std::string_view name, Share share, bool fixedName) {
  if (f.IsOpen()) CloseFile(f);
  HostName h;
  if (int r = Resolve(name, true, h)) return r;
  if (h.rel.empty()) return doserr::kAccessDenied;  // the drive root itself
  // Not O_TRUNC: the file is cut only once no other opener is found.
  int fd = OpenBeneath(h.root, h.rel, O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY, 0666, fixedName);
  if (fd < 0) return DosErrorFromErrno(-fd);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return doserr::kAccessDenied;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  int r = TakeShare(fd, share, Access::ReadWrite);
  if (r == 0 && HeldByOther(fd, kOpenByte)) r = doserr::kShareViolation;
  if (r == 0 && st.st_size > 0 && ::ftruncate(fd, 0) != 0) r = DosErrorFromErrno(errno);
  if (r != 0) {
    ::close(fd);
    return r;
  }
  Attach(f, fd, name, h.Host(), Access::ReadWrite, share);
  f.impl->createdExclusive = share == Share::Compat;
  S().log.push_back(FileLogEntry{true, h.Host()});
  return 0;
}

int WriteRaw(FileImpl& impl, const void* buf, std::size_t n) {
  impl.rlen = 0;  // the read-ahead block may hold what this changes
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t w = ::pwrite(impl.fd, p, n, static_cast<off_t>(impl.pos));
    if (w < 0) {
      // No CheckStop here: this also runs from destructors and the run's end.
      if (errno == EINTR) continue;
      return errno == EBADF ? doserr::kAccessDenied : DosErrorFromErrno(errno);
    }
    if (w == 0) return doserr::kDiskWrite;
    p += w;
    impl.pos += w;
    Grew(impl, impl.pos);
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

int ReadRaw(FileImpl& impl, void* buf, std::size_t n, std::size_t* got) {
  char* p = static_cast<char*>(buf);
  *got = 0;
  while (*got < n) {
    ssize_t r = ::pread(impl.fd, p + *got, n - *got, static_cast<off_t>(impl.pos));
    if (r < 0) {
      if (errno == EINTR) {
        CheckStop();
        continue;
      }
      return DosErrorFromErrno(errno);
    }
    if (r == 0) break;
    *got += static_cast<std::size_t>(r);
    impl.pos += r;
  }
  return 0;
}

// a[0, na) then b[0, nb) in one gathered write at the file pointer (partial
// writes continued).
int WriteGathered(FileImpl& impl, const char* a, std::size_t na, const char* b, std::size_t nb) {
  impl.rlen = 0;
  struct iovec v[2] = {{const_cast<char*>(a), na}, {const_cast<char*>(b), nb}};
  int i = na == 0 ? 1 : 0;
  while (i < 2) {
    ssize_t w = ::pwritev(impl.fd, v + i, 2 - i, static_cast<off_t>(impl.pos));
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno == EBADF ? doserr::kAccessDenied : DosErrorFromErrno(errno);
    }
    if (w == 0) return doserr::kDiskWrite;
    auto done = static_cast<std::size_t>(w);
    impl.pos += w;
    Grew(impl, impl.pos);
    while (i < 2 && done >= v[i].iov_len) done -= v[i++].iov_len;
    if (i < 2) {
      v[i].iov_base = static_cast<char*>(v[i].iov_base) + done;
      v[i].iov_len -= done;
    }
  }
  return 0;
}

int FlushText(FileImpl& impl) {
  if (impl.wbuf.empty()) return 0;
  int r = WriteRaw(impl, impl.wbuf.data(), impl.wbuf.size());
  impl.wbuf.clear();
  return r;
}

int CloseFile(File& f) {
  if (!f.IsOpen()) return doserr::kFileNotOpen;
  FileImpl& impl = *f.impl;
  int r = FlushText(impl);
  Unmap(impl);
  if (::close(impl.fd) != 0 && r == 0 && errno != EINTR) r = DosErrorFromErrno(errno);
  impl.fd = -1;
  Unregister(&impl);
  return r;
}

int CloseFilesOfLevel(int level, std::string* failedName) {
  int first = 0;
  auto& v = S().open;
  for (std::size_t i = v.size(); i-- > 0;) {
    if (i >= v.size()) continue;
    FileImpl* impl = v[i];
    if (impl->level < level) continue;
    int r = FlushText(*impl);
    Unmap(*impl);
    ::close(impl->fd);
    impl->fd = -1;
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
    if (r != 0 && first == 0) {
      first = r;
      if (failedName) *failedName = impl->dos;
    }
  }
  return first;
}

}  // namespace internal

using internal::TakeFault;

int FileOpen(File& f, std::string_view name, Access access, Share share) {
  CheckStop();
  int e;
  if (TakeFault(FileOp::Open, &e, nullptr)) return e;
  return internal::OpenFile(f, name, access, share);
}

int FileCreate(File& f, std::string_view name, Share share, bool fixedName) {
  CheckStop();
  int e;
  if (TakeFault(FileOp::Create, &e, nullptr)) return e;
  return internal::CreateFile(f, name, share, fixedName);
}

int FileRead(File& f, void* buf, std::size_t n, std::size_t* got) {
  *got = 0;
  int e;
  if (TakeFault(FileOp::Read, &e, nullptr)) return e;
  if (!f.IsOpen()) return doserr::kFileNotOpen;
  if (f.impl->access == Access::Write) return doserr::kAccessDenied;
  CheckStop();
  FileImpl& impl = *f.impl;
  if (int r = internal::FlushText(impl)) return r;
  if (impl.mappedReads && n > 0 && impl.pos <= impl.size - static_cast<int64_t>(n) &&
      internal::ReadOften(impl, impl.pos, n)) {
    // Every byte asked for exists: a copy from the page cache, no call.
    const int64_t end = impl.pos + static_cast<int64_t>(n);
    if ((end <= static_cast<int64_t>(impl.mapLen) && impl.map != nullptr) || internal::MapUpTo(impl, end)) {
      if (internal::CopyMapped(impl, impl.pos, buf, n)) {
        impl.pos = end;
        *got = n;
        return 0;
      }
      // The host could not give the pages: from now on this handle reads by
      // calls, which say why.
      internal::Unmap(impl);
      impl.mappedReads = false;
    }
  }
  if (!impl.readAhead || n >= kReadAheadBlock) return internal::ReadRaw(impl, buf, n, got);
  char* p = static_cast<char*>(buf);
  while (*got < n) {
    if (impl.pos >= impl.rstart && impl.pos < impl.rstart + static_cast<int64_t>(impl.rlen)) {
      const std::size_t at = static_cast<std::size_t>(impl.pos - impl.rstart);
      const std::size_t k = std::min(n - *got, impl.rlen - at);
      std::memcpy(p + *got, impl.rbuf.data() + at, k);
      *got += k;
      impl.pos += static_cast<int64_t>(k);
      continue;
    }
    impl.rbuf.resize(kReadAheadBlock);
    const int64_t at = impl.pos;
    std::size_t filled = 0;
    int r = internal::ReadRaw(impl, impl.rbuf.data(), kReadAheadBlock, &filled);
    impl.pos = at;
    impl.rstart = at;
    impl.rlen = r == 0 ? filled : 0;
    if (r != 0) return r;
    if (filled == 0) break;  // end of file
  }
  return 0;
}

void SetMappedReads(File& f, bool on) {
  if (!f.IsOpen()) return;
  FileImpl& impl = *f.impl;
  internal::Unmap(impl);
  impl.mappedReads = false;
  struct stat st;
  if (!on || impl.share != Share::Compat || impl.access == Access::Write || ::fstat(impl.fd, &st) != 0) return;
  impl.size = st.st_size;
  impl.regionReads.clear();
  impl.mappedReads = true;
  internal::MapUpTo(impl, impl.size);
}

void SetWriteBehind(File& f, bool on, bool smallWrites) {
  if (!f.IsOpen()) return;
  f.impl->writeBehind = on && f.impl->createdExclusive;
  f.impl->gatherSmall = f.impl->writeBehind && smallWrites;
}

void SetReadAhead(File& f, bool on) {
  if (!f.IsOpen()) return;
  FileImpl& impl = *f.impl;
  const bool alone = impl.share == Share::Compat || (impl.share == Share::DenyWrite && impl.access == Access::Read);
  impl.readAhead = on && alone;
  impl.rlen = 0;
  if (!impl.readAhead) std::vector<char>().swap(impl.rbuf);
}

int FileWrite(File& f, const void* buf, std::size_t n) {
  int e;
  std::size_t shortBy = 0;
  bool fault = TakeFault(FileOp::Write, &e, &shortBy);
  if (fault && shortBy == 0) return e;
  if (!f.IsOpen()) return doserr::kFileNotOpen;
  if (f.impl->access == Access::Read) return doserr::kAccessDenied;
  CheckStop();
  FileImpl& impl = *f.impl;
  if (impl.writeBehind && !fault && n >= (impl.gatherSmall ? 1 : kBulkWrite)) {
    // Bulk output of a work file: gathered and written in whole blocks, on
    // block boundaries of the file, which the host's page cache takes at a
    // fraction of the cost of the same bytes in pieces. Nobody else can open
    // the file meanwhile; a failed block write is reported by the call that
    // writes the block, or by the close.
    const char* p = static_cast<const char*>(buf);
    const std::size_t held = impl.wbuf.size();
    const uint64_t start = static_cast<uint64_t>(impl.pos);
    const uint64_t end = start + held + n;
    const uint64_t boundary = end - end % kWriteBlock;  // the last block boundary these bytes reach
    if (boundary <= start + held) {                     // none reached: held with the pending bytes
      impl.wbuf.append(p, n);
      return 0;
    }
    const std::size_t upto = static_cast<std::size_t>(boundary - start);  // more than held
    // The pending bytes and the head of these, up to the boundary, in one
    // write; the rest is held.
    int r = internal::WriteGathered(impl, impl.wbuf.data(), held, p, upto - held);
    impl.pos = static_cast<int64_t>(boundary);
    impl.wbuf.assign(p + (upto - held), n - (upto - held));
    return r;
  }
  if (int r = internal::FlushText(*f.impl)) return r;
  if (fault) {
    std::size_t part = shortBy >= n ? 0 : n - shortBy;
    if (part > 0) internal::WriteRaw(*f.impl, buf, part);
    return doserr::kDiskWrite;
  }
  if (n == 0) {
    // A write of no bytes cuts the file at the position.
    f.impl->rlen = 0;
    if (::ftruncate(f.impl->fd, static_cast<off_t>(f.impl->pos)) != 0) return DosErrorFromErrno(errno);
    f.impl->size = f.impl->pos;
    return 0;
  }
  return internal::WriteRaw(*f.impl, buf, n);
}

int FileSeek(File& f, int64_t pos) {
  int e;
  if (TakeFault(FileOp::Seek, &e, nullptr)) return e;
  if (!f.IsOpen()) return doserr::kFileNotOpen;
  if (int r = internal::FlushText(*f.impl)) return r;
  if (pos < 0) return doserr::kInvalidFunction;
  f.impl->pos = pos;
  return 0;
}

int FileSeekEnd(File& f, int64_t* size) {
  int e;
  if (TakeFault(FileOp::Seek, &e, nullptr)) return e;
  if (!f.IsOpen()) return doserr::kFileNotOpen;
  if (int r = internal::FlushText(*f.impl)) return r;
  struct stat st;
  if (::fstat(f.impl->fd, &st) != 0) return DosErrorFromErrno(errno);
  f.impl->pos = st.st_size;
  if (size) *size = st.st_size;
  return 0;
}

int FileTell(File& f, int64_t* pos) {
  if (!f.IsOpen()) return doserr::kFileNotOpen;
  *pos = f.impl->pos + static_cast<int64_t>(f.impl->wbuf.size());
  return 0;
}

int FileSize(File& f, int64_t* size) {
  if (!f.IsOpen()) return doserr::kFileNotOpen;
  if (int r = internal::FlushText(*f.impl)) return r;
  struct stat st;
  if (::fstat(f.impl->fd, &st) != 0) return DosErrorFromErrno(errno);
  *size = st.st_size;
  return 0;
}

int FileCommit(File& f) {
  int e;
  if (TakeFault(FileOp::Commit, &e, nullptr)) return e;
  if (!f.IsOpen()) return doserr::kFileNotOpen;
  if (int r = internal::FlushText(*f.impl)) return r;
  if (::fdatasync(f.impl->fd) != 0 && errno != EINVAL && errno != EROFS) return DosErrorFromErrno(errno);
  return 0;
}

int FileClose(File& f) {
  int e;
  if (TakeFault(FileOp::Close, &e, nullptr)) return e;
  return internal::CloseFile(f);
}

int FileErase(std::string_view name) {
  CheckStop();
  int e;
  if (TakeFault(FileOp::Erase, &e, nullptr)) return e;
  internal::HostName h;
  if (int r = internal::Resolve(name, false, h)) return r;
  if (h.rel.empty()) return doserr::kAccessDenied;
  int dir = internal::OpenBeneath(h.root, h.ParentRel(), O_PATH | O_DIRECTORY, 0);
  if (dir < 0) return DosErrorFromErrno(-dir);
  std::string last = h.Last();
  struct stat st;
  int r = 0;
  if (::fstatat(dir, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    r = DosErrorFromErrno(errno);
  } else if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && ReadOnlyMode(st))) {
    r = doserr::kAccessDenied;
  } else if (S_ISREG(st.st_mode)) {
    // The probe handle keeps newcomers out while the name goes.
    bool held;
    int fd = ProbeHeld(h, &held);
    if (held) r = doserr::kShareViolation;
    if (r == 0 && ::unlinkat(dir, last.c_str(), 0) != 0) r = DosErrorFromErrno(errno);
    // Once the name is gone the probe is mostly the file's last handle, and
    // its close gives the file's pages back to the host, which for a large
    // file takes a while: that is done beside the program.
    if (fd >= 0) {
      if (r == 0)
        CloseLater(fd);
      else
        ::close(fd);
    }
  } else if (::unlinkat(dir, last.c_str(), 0) != 0) {
    r = DosErrorFromErrno(errno);
  }
  ::close(dir);
  if (r == 0) S().log.push_back(FileLogEntry{false, h.Host()});
  return r;
}

int FileRename(std::string_view from, std::string_view to) {
  CheckStop();
  int e;
  if (TakeFault(FileOp::Rename, &e, nullptr)) return e;
  internal::DosPath pf, pt;
  if (int r = internal::ParseDosName(from, pf)) return r;
  if (int r = internal::ParseDosName(to, pt)) return r;
  internal::HostName hf, ht;
  if (int r = internal::ResolveName(pf, false, hf)) return r;
  if (hf.rel.empty()) return doserr::kAccessDenied;
  if (pf.drive != pt.drive) return doserr::kNotSameDevice;
  if (pt.parts.empty()) return doserr::kAccessDenied;
  if (int r = internal::ResolveName(pt, true, ht)) return r;

  int fromDir = internal::OpenBeneath(hf.root, hf.ParentRel(), O_PATH | O_DIRECTORY, 0);
  if (fromDir < 0) return DosErrorFromErrno(-fromDir);
  int toDir = internal::OpenBeneath(ht.root, ht.ParentRel(), O_PATH | O_DIRECTORY, 0);
  if (toDir < 0) {
    ::close(fromDir);
    return DosErrorFromErrno(-toDir);
  }
  std::string fromName = hf.Last(), toName = ht.Last();
  int r = 0;
  struct stat sf, st;
  if (::fstatat(fromDir, fromName.c_str(), &sf, AT_SYMLINK_NOFOLLOW) != 0) {
    r = DosErrorFromErrno(errno);
  } else if (::fstatat(toDir, toName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (st.st_dev == sf.st_dev && st.st_ino == sf.st_ino) {
      // The new name is only a case change of the old one.
      toName = pt.parts.back();
      if (toName == fromName) r = -1;  // nothing to do
    } else {
      r = doserr::kAccessDenied;
    }
  }
  bool held = false;
  int probe = r == 0 ? ProbeHeld(hf, &held) : -1;
  if (held) r = doserr::kShareViolation;
  if (r == 0) {
    if (::renameat2(fromDir, fromName.c_str(), toDir, toName.c_str(), RENAME_NOREPLACE) != 0) {
      int err = errno;
      if (err == EINVAL && !S_ISDIR(sf.st_mode)) {
        // No RENAME_NOREPLACE on this file system: link then unlink never replaces either.
        if (::linkat(fromDir, fromName.c_str(), toDir, toName.c_str(), 0) == 0) {
          ::unlinkat(fromDir, fromName.c_str(), 0);
        } else {
          err = errno;
          r = err == EEXIST ? doserr::kAccessDenied : DosErrorFromErrno(err);
        }
      } else {
        r = err == EEXIST ? doserr::kAccessDenied : err == EXDEV ? doserr::kNotSameDevice : DosErrorFromErrno(err);
      }
    }
  }
  if (probe >= 0) ::close(probe);
  ::close(fromDir);
  ::close(toDir);
  return r < 0 ? 0 : r;
}

int FileGetAttr(std::string_view name, int* attr) {
  internal::HostName h;
  if (int r = internal::Resolve(name, false, h)) return r;
  int fd = internal::OpenBeneath(h.root, h.rel, O_PATH, 0);
  if (fd < 0) return DosErrorFromErrno(-fd);
  struct stat st;
  int r = ::fstat(fd, &st) == 0 ? 0 : DosErrorFromErrno(errno);
  ::close(fd);
  if (r) return r;
  int a = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if (ReadOnlyMode(st)) a |= kAttrReadOnly;
  *attr = a;
  return 0;
}

bool FileExists(std::string_view name) {
  internal::HostName h;
  if (internal::Resolve(name, false, h)) return false;
  int fd = internal::OpenBeneath(h.root, h.rel, O_PATH, 0);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return ok;
}

void CloseAllProgramFiles() { internal::CloseFilesOfLevel(std::max(1, internal::RunDepth()), nullptr); }

// ---- Test hooks ----
void FailNthCall(FileOp op, int n, int dosError, std::size_t shortBy) {
  if (n < 1) n = 1;
  internal::gFaultTable.faults.push_back(internal::Fault{op, n, dosError, shortBy});
}

void ClearFileFaults() {
  internal::gFaultTable.faults.clear();
  ResetFileCounters();
}

long FileCallCount(FileOp op) { return internal::gFaultTable.counts[static_cast<int>(op)]; }

void ResetFileCounters() {
  for (long& c : internal::gFaultTable.counts) c = 0;
}

const std::vector<FileLogEntry>& FileLog() { return S().log; }
void ClearFileLog() { S().log.clear(); }

}  // namespace plat
