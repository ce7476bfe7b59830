// DOS text files: buffered line reads with the DOS line rules, buffered line
// writes ending CR LF, and the checked forms that end the program on failure.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "files_internal.h"
#include "platform/runner.h"

namespace plat {
using internal::gFaultTable;
namespace {

// Line text moves between callers and a descriptor through two buffers: reads fill t.buf with
// pread and hand out lines from [pos, end), while writes gather in wbuf until FlushText takes
// them. A TextFile works in one direction at a time, chosen by TextReset, TextRewrite or
// TextAppend; reading a line from one opened for output, or writing to one opened for input,
// returns an error code. The checked forms at the end wrap these calls and pass a nonzero code to
// RunError.
constexpr std::size_t kReadBuf = 128 * 1024;
constexpr std::size_t kWriteBuf = 64 * 1024;

// The first LF in [p, p + n), or nullptr. Lines are short, so a plain
// 16-byte scan beats the set-up of a library memchr call.
inline const unsigned char* FindLf(const unsigned char* p, std::size_t n) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  while (n >= 32) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    unsigned ma = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, lf)));
    unsigned mb = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, lf)));
    // Bit i of the mask stands for p[i], with the second block moved up by 16, so the lowest set
    // bit is the first LF: an LF at p[20] sets bit 4 of mb and bit 20 of mask, and ctz gives 20.
    unsigned mask = ma | mb << 16;
    if (mask) return p + __builtin_ctz(mask);
    p += 32;
    n -= 32;
  }
  while (n >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
    if (mask) return p + __builtin_ctz(mask);
    p += 16;
    n -= 16;
  }
#endif
  return static_cast<const unsigned char*>(std::memchr(p, '\n', n));
}

void StartReading(TextFile& t) {
  t.writing = false;
  // A buffer already at full size keeps its old bytes; pos = end = 0 puts them out of reach.
  if (t.buf.size() != kReadBuf) t.buf.assign(kReadBuf, 0);
  t.pos = t.end = 0;
  t.atEnd = false;
}

void StartWriting(TextFile& t) {
  t.writing = true;
  t.pos = t.end = 0;
  t.atEnd = false;
  t.f.impl->wbuf.reserve(kWriteBuf);
}

// Fills the buffer once it is used up. 0 or a DOS error; at end of file the
// buffer stays empty and atEnd is set.
int Refill(TextFile& t) {
  // The buffer must be used up before the call, since its contents are dropped here. Once atEnd is
  // set, later calls return without reading until the file is reopened or closed.
  t.pos = t.end = 0;
  if (t.atEnd) return 0;
  CheckStop();
  for (;;) {
    // pread leaves the descriptor's own offset alone, so impl->pos is advanced by hand below, and
    // only on success; a failed read can be repeated at the same place.
    ssize_t r = ::pread(t.f.impl->fd, t.buf.data(), t.buf.size(), static_cast<off_t>(t.f.impl->pos));
    if (r < 0) {
      if (errno == EINTR) {
        CheckStop();
        continue;
      }
      return DosErrorFromErrno(errno);
    }
    if (r == 0) t.atEnd = true;
    t.end = static_cast<std::size_t>(r);
    t.f.impl->pos += r;
    return 0;
  }
}

int AppendText(TextFile& t, std::string_view s, bool newline) {
  int e;
  std::size_t shortBy = 0;
  bool fault = internal::TakeFault(FileOp::Write, &e, &shortBy);
  if (fault && shortBy == 0) return e;
  if (!t.IsOpen()) return doserr::kFileNotOpen;
  if (!t.writing) return doserr::kNotOpenForOutput;
  std::string& w = t.f.impl->wbuf;
  // A short-write fault keeps all but the last shortBy bytes, line end included: "abc" with a
  // newline makes 5 bytes, so shortBy 3 leaves "ab" in wbuf. A shortBy of 5 or more leaves
  // nothing.
  if (fault) {
    std::size_t total = s.size() + (newline ? 2 : 0);
    std::size_t keep = shortBy >= total ? 0 : total - shortBy;
    std::string all(s);
    if (newline) all += "\r\n";
    w.append(all, 0, keep);
    return doserr::kDiskWrite;
  }
  w.append(s);
  if (newline) w.append("\r\n", 2);
  // Text below the limit only sits in wbuf, so a disk error may surface at a later write, flush or
  // close than the one that supplied the bytes.
  if (w.size() >= kWriteBuf) {
    CheckStop();
    return internal::FlushText(*t.f.impl);
  }
  return 0;
}

}  // namespace

int TextReset(TextFile& t, std::string_view name) {
  CheckStop();
  int e;
  // An injected fault returns before the old file is closed, so t stays as it was; a failure in
  // OpenFile comes after that close.
  if (internal::TakeFault(FileOp::Open, &e, nullptr)) return e;
  if (t.IsOpen()) internal::CloseFile(t.f);
  if (int r = internal::OpenFile(t.f, name, Access::Read, Share::DenyWrite)) return r;
  StartReading(t);
  return 0;
}

int TextRewrite(TextFile& t, std::string_view name, bool fixedName) {
  CheckStop();
  int e;
  if (internal::TakeFault(FileOp::Create, &e, nullptr)) return e;
  if (t.IsOpen()) internal::CloseFile(t.f);
  if (int r = internal::CreateFile(t.f, name, Share::Compat, fixedName)) return r;
  StartWriting(t);
  return 0;
}

int TextAppend(TextFile& t, std::string_view name) {
  CheckStop();
  int e;
  if (internal::TakeFault(FileOp::Open, &e, nullptr)) return e;
  if (t.IsOpen()) internal::CloseFile(t.f);
  if (int r = internal::OpenFile(t.f, name, Access::Write, Share::Compat)) return r;
  struct stat st;
  if (::fstat(t.f.impl->fd, &st) != 0) {
    // The error code is taken before CloseFile, which may change errno.
    int r = DosErrorFromErrno(errno);
    internal::CloseFile(t.f);
    return r;
  }
  // Starting at the current size puts new output after the existing bytes.
  t.f.impl->pos = st.st_size;
  StartWriting(t);
  return 0;
}

// The caller's line must hold kMaxLine bytes. A longer line is cut to that length and its rest
// skipped up to the LF. *len is set only on success, so it is 0 after an error.
int TextReadLine(TextFile& t, unsigned char* line, std::size_t* len) {
  *len = 0;
  int e;
  if (internal::TakeFault(FileOp::Read, &e, nullptr)) return e;
  if (!t.f.impl || t.f.impl->fd < 0) return doserr::kFileNotOpen;
  if (t.writing) return doserr::kNotOpenForInput;
  // Most lines lie whole in the buffer and fit: one memchr and one copy.
  if (t.pos < t.end) {
    const unsigned char* from = t.buf.data() + t.pos;
    std::size_t avail = t.end - t.pos;
    // The extra byte in the window lets a line of exactly kMaxLine bytes still find its LF here,
    // and n can never exceed kMaxLine.
    const unsigned char* lf = FindLf(from, avail < kMaxLine + 1 ? avail : kMaxLine + 1);
    if (lf) {
      std::size_t n = static_cast<std::size_t>(lf - from);
      // pos moves past the LF before the CR is taken off n: "ab\r\n" gives n = 3, advances pos by
      // 4 and returns 2 bytes.
      t.pos += n + 1;
      if (n > 0 && from[n - 1] == '\r') --n;
      std::memcpy(line, from, n);
      *len = n;
      return 0;
    }
  }
  std::size_t n = 0;      // bytes kept in `line`
  std::size_t total = 0;  // length of the line before its LF
  unsigned char last = 0;
  bool sawLf = false;
  for (;;) {
    if (t.pos == t.end) {
      if (int r = Refill(t)) return r;
      // Reading at end of file gives an empty line and 0, the same as a blank line; TextEof tells
      // them apart.
      if (t.end == 0) break;  // end of file ends the last line
    }
    const unsigned char* from = t.buf.data() + t.pos;
    std::size_t avail = t.end - t.pos;
    const void* lf = std::memchr(from, '\n', avail);
    std::size_t chunk = lf ? static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - from) : avail;
    if (n < kMaxLine) {
      std::size_t take = chunk < kMaxLine - n ? chunk : kMaxLine - n;
      std::memcpy(line + n, from, take);
      n += take;
    }
    // Kept across refills, so a CR ending one buffer still pairs with an LF opening the next. An
    // empty chunk must leave it unchanged.
    if (chunk > 0) last = from[chunk - 1];
    total += chunk;
    if (lf) {
      t.pos += chunk + 1;
      sawLf = true;
      break;
    }
    t.pos = t.end;
  }
  // The CR of a CR LF pair is dropped; past the cut it was never kept.
  if (sawLf && last == '\r' && total <= kMaxLine) --n;
  *len = n;
  return 0;
}

// On the fast path *line points into t.buf and holds only until the buffer is refilled; otherwise
// the line is copied to t.spill, which the next such call may overwrite.
int TextReadLineView(TextFile& t, const unsigned char** line, std::size_t* len) {
  *line = t.spill;
  *len = 0;
  if (t.f.impl && t.f.impl->fd >= 0 && !t.writing && t.pos < t.end && gFaultTable.faults.empty()) {
    const unsigned char* from = t.buf.data() + t.pos;
    std::size_t avail = t.end - t.pos;
    const unsigned char* lf = FindLf(from, avail < kMaxLine + 1 ? avail : kMaxLine + 1);
    if (lf) {
      // This path goes round TakeFault, so the read is counted here, and only once a line is
      // found, because the fallback calls TakeFault itself.
      ++gFaultTable.counts[static_cast<int>(FileOp::Read)];
      std::size_t n = static_cast<std::size_t>(lf - from);
      t.pos += n + 1;
      if (n > 0 && from[n - 1] == '\r') --n;
      *line = from;
      *len = n;
      return 0;
    }
  }
  return TextReadLine(t, t.spill, len);
}

int TextReadLine(TextFile& t, std::string& line) {
  unsigned char tmp[kMaxLine];
  std::size_t n = 0;
  int r = TextReadLine(t, tmp, &n);
  line.assign(reinterpret_cast<const char*>(tmp), n);
  return r;
}

// May read from the file to find the answer; the bytes stay buffered for the next line read. A
// file that is closed, open for output or failing to read also answers true, so a read loop ends.
bool TextEof(TextFile& t) {
  if (!t.IsOpen() || t.writing) return true;
  if (t.pos < t.end) return false;
  if (t.atEnd) return true;
  if (Refill(t) != 0) return true;
  return t.end == 0;
}

int TextWrite(TextFile& t, std::string_view s) { return AppendText(t, s, false); }
int TextWriteLn(TextFile& t, std::string_view s) { return AppendText(t, s, true); }

int TextFlush(TextFile& t) {
  if (!t.IsOpen()) return doserr::kFileNotOpen;
  return internal::FlushText(*t.f.impl);
}

int TextClose(TextFile& t) {
  int e;
  // An injected fault leaves the file open and its state untouched.
  if (internal::TakeFault(FileOp::Close, &e, nullptr)) return e;
  int r = internal::CloseFile(t.f);
  t.pos = t.end = 0;
  t.atEnd = false;
  t.writing = false;
  return r;
}

// ---- Checked forms ----
namespace {
std::string Named(std::string_view what, std::string_view name) {
  std::string s(what);
  s += ' ';
  s += name;
  return s;
}
}  // namespace

void Reset(TextFile& t, std::string_view name) {
  if (int r = TextReset(t, name)) RunError(r, Named("cannot open", name));
}
void Rewrite(TextFile& t, std::string_view name, bool fixedName) {
  if (int r = TextRewrite(t, name, fixedName)) RunError(r, Named("cannot create", name));
}
void Append(TextFile& t, std::string_view name) {
  if (int r = TextAppend(t, name)) RunError(r, Named("cannot open for appending", name));
}
void ReadLn(TextFile& t, std::string& line) {
  if (int r = TextReadLine(t, line)) RunError(r, Named("cannot read", t.f.Name()));
}
void ReadLn(TextFile& t, unsigned char* line, std::size_t* len) {
  if (int r = TextReadLine(t, line, len)) RunError(r, Named("cannot read", t.f.Name()));
}
void Write(TextFile& t, std::string_view s) {
  if (int r = TextWrite(t, s)) RunError(r, Named("cannot write", t.f.Name()));
}
void WriteLn(TextFile& t, std::string_view s) {
  if (int r = TextWriteLn(t, s)) RunError(r, Named("cannot write", t.f.Name()));
}
void Close(TextFile& t) {
  // The name is copied before closing, so the message does not depend on what TextClose leaves in
  // t.f.
  std::string name = t.f.Name();
  if (int r = TextClose(t)) RunError(r, Named("cannot close", name));
}
void Erase(std::string_view name) {
  if (int r = FileErase(name)) RunError(r, Named("cannot erase", name));
}

}  // namespace plat
