// DOS names on the host: the drive map, the current drive and directory, and
// resolution of a name beneath its drive root without regard to case.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "files_internal.h"
#include "platform/runner.h"

namespace plat {
namespace {

// The root's form matters to its users: DriveOfCwd compares it with the text of the cwd, and
// HostName::Host puts the '/' in itself unless the root is "/".
struct Drive {
  char letter;
  std::string root;  // canonical host directory, no trailing '/' but for "/"
};

// One instance holds both the map and what is known of openat2 for the whole process. Until
// SetDriveMap succeeds, C covers the entire host tree.
struct DriveMap {
  std::vector<Drive> drives{{'C', "/"}};
  int openat2State = 0;  // 0 unknown, 1 available, -1 missing (ENOSYS)
};

DriveMap& M() {
  static DriveMap m;
  return m;
}

// Folds ASCII letters only. Bytes from 0x80 up pass unchanged, so accented or national letters
// match only when their bytes are equal.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// Symlinks are resolved because getcwd reports a resolved path, and a root spelled through a link
// would never be its prefix. A directory that cannot be resolved is still accepted, with only its
// trailing slashes cut.
std::string Canonical(std::string path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf)) return buf;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Empty when getcwd fails. DriveOfCwd then finds no drive, since neither of its tests accepts an
// empty path.
std::string Cwd() {
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return {};
  return buf;
}

// The drive whose root is the longest prefix of the cwd; nullptr when none.
const Drive* DriveOfCwd(const std::string& cwd, std::string* below) {
  const Drive* best = nullptr;
  for (const Drive& d : M().drives) {
    bool under;
    if (d.root == "/") {
      under = !cwd.empty() && cwd[0] == '/';
    } else {
      // The character after the prefix must be '/' or the end: root "/data" holds "/data" and
      // "/data/a" but not "/database".
      under = cwd.compare(0, d.root.size(), d.root) == 0 && (cwd.size() == d.root.size() || cwd[d.root.size()] == '/');
    }
    // The strict comparison keeps the first of two drives with the same root, which is the one
    // with the lower letter because SetDriveMap sorts the list.
    if (under && (!best || d.root.size() > best->root.size())) best = &d;
  }
  if (best && below) {
    // Skips the root and the '/' after it. With root "/data" and cwd "/data/a/b", skip is 6 and
    // below becomes "a/b"; in the root itself it becomes empty.
    std::size_t skip = best->root == "/" ? 1 : best->root.size() + 1;
    *below = cwd.size() > skip ? cwd.substr(skip) : std::string();
  }
  return best;
}

// Compares exactly, so the letter must already be upper case, as ParseDosName makes it.
const Drive* FindDrive(char letter) {
  for (const Drive& d : M().drives)
    if (d.letter == letter) return &d;
  return nullptr;
}

// Wildcards and control bytes cannot name one file. The bytes are read as unsigned so that code
// page characters from 0x80 up are not taken for negative values below 0x20.
bool BadComponent(std::string_view c) {
  for (unsigned char ch : c)
    if (ch < 0x20 || ch == '*' || ch == '?') return true;
  return false;
}

// Empty pieces are kept: "a//b" gives "a", "", "b". The loop's <= also yields one piece for an
// empty string, so at least one is always appended; OpenWalkNoFollow relies on that for
// parts.back().
void SplitInto(std::string_view s, char sep1, char sep2, std::vector<std::string>& out) {
  std::size_t i = 0;
  while (i <= s.size()) {
    std::size_t j = i;
    while (j < s.size() && s[j] != sep1 && s[j] != sep2) ++j;
    out.emplace_back(s.substr(i, j - i));
    i = j + 1;
  }
}

long Openat2(int dirfd, const char* path, int flags, mode_t mode, uint64_t resolve) {
  struct open_how how {};
  how.flags = static_cast<uint64_t>(flags);
  // The kernel rejects a nonzero mode with EINVAL when nothing is to be created, so it is passed
  // only with O_CREAT.
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = resolve;
  return ::syscall(SYS_openat2, dirfd, path, &how, sizeof how);
}

// Without openat2: walk the components one by one, refusing every symlink.
int OpenWalkNoFollow(const std::string& root, const std::string& rel, int flags, mode_t mode) {
  // O_PATH needs no read permission on the directories passed through; search permission is
  // enough, as in an ordinary path lookup.
  int dir = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -errno;
  std::vector<std::string> parts;
  SplitInto(rel, '/', '/', parts);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] == "..") {
      ::close(dir);
      return -EXDEV;
    }
    // With O_PATH and O_NOFOLLOW together a symlink is opened as itself rather than failing, so
    // the type check below is what stops the walk at a link.
    int next = ::openat(dir, parts[i].c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    // Saved before close, which may overwrite errno.
    int e = errno;
    ::close(dir);
    if (next < 0) return -e;
    struct stat st;
    if (::fstat(next, &st) != 0 || !S_ISDIR(st.st_mode)) {
      bool link = S_ISLNK(st.st_mode);
      ::close(next);
      return link ? -EXDEV : -ENOTDIR;
    }
    dir = next;
  }
  const std::string& last = parts.back();
  if (last == "..") {
    ::close(dir);
    return -EXDEV;
  }
  int fd;
  do {
    fd = ::openat(dir, last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  int e = errno;
  struct stat st;
  // A link refused by O_NOFOLLOW shows up as ELOOP, or as ENOTDIR when O_DIRECTORY was asked for.
  // Both become EXDEV, so the caller reports access denied instead of a missing path.
  if (fd < 0 && (e == ELOOP || e == ENOTDIR) && ::fstatat(dir, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode))
    e = EXDEV;
  ::close(dir);
  return fd < 0 ? -e : fd;
}

}  // namespace

bool SetDriveMap(std::string_view spec) { return SetDriveMap(spec, nullptr); }

// The new list is built aside and moved into the map only after every item has passed, so a
// refused spec leaves the old map in force. When why is given it receives a phrase that
// ApplyDriveSetting puts into its message.
bool SetDriveMap(std::string_view spec, std::string* why) {
  auto fail = [why](std::string text) {
    if (why) *why = std::move(text);
    return false;
  };
  std::vector<std::string> items;
  SplitInto(spec, ';', ';', items);
  std::vector<Drive> drives;
  for (std::string& item : items) {
    auto trim = [](std::string s) {
      while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(s.begin());
      while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
      return s;
    };
    item = trim(item);
    if (item.empty()) continue;  // "C=/;" has an empty tail
    if (item.size() < 3 || item[1] != '=') return fail("\"" + item + "\" is not a drive letter, '=' and a directory");
    char letter = Upper(item[0]);
    if (letter < 'A' || letter > 'Z') return fail("\"" + item.substr(0, 1) + "\" is not a drive letter A to Z");
    std::string root = trim(item.substr(2));
    if (root.empty() || root[0] != '/')
      return fail("the directory of drive " + std::string(1, letter) + ", \"" + root + "\", does not start at '/'");
    // Compared after upper-casing, so "c=/a;C=/b" is refused too.
    for (const Drive& d : drives)
      if (d.letter == letter) return fail("drive " + std::string(1, letter) + " is given twice");
    drives.push_back(Drive{letter, Canonical(root)});
  }
  if (drives.empty()) return fail("it names no drive");
  // Letter order fixes both the text of DriveMapText and which drive wins when two share a root.
  std::sort(drives.begin(), drives.end(), [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
  M().drives = std::move(drives);
  return true;
}

// The result is an exit code: 0 means go on, and an unset or empty value counts as that, leaving
// the map as it is.
int ApplyDriveSetting(const char* value) {
  if (value == nullptr || *value == '\0') return 0;
  std::string why;
  if (SetDriveMap(value, &why)) return 0;
  ConErr(std::string("QV_DRIVES: cannot read the drive map \"") + value + "\": " + why +
         "; the program does not start\n");
  return kBadDriveMapExit;
}

// Gives the form SetDriveMap reads, such as "C=/;D=/data", with the roots in their canonical
// spelling.
std::string DriveMapText() {
  std::string s;
  for (const Drive& d : M().drives) {
    if (!s.empty()) s += ';';
    s += d.letter;
    s += '=';
    s += d.root;
  }
  return s;
}

// 0 when the cwd lies under no drive's root or cannot be read.
char CurrentDrive() {
  const Drive* d = DriveOfCwd(Cwd(), nullptr);
  return d ? d->letter : 0;
}

// With root "/data" and cwd "/data/a/b" the result is "\a\b", without a drive letter. A cwd
// outside all drives is shown as the root.
std::string CurrentDir() {
  std::string below;
  if (!DriveOfCwd(Cwd(), &below)) return "\\";
  std::string s = "\\" + below;
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// Many host errors fall together here. EXDEV and ELOOP, which the lookups beneath a root give for
// refused links, count as access denied, and so does any errno not listed. ENOENT always means
// file not found; callers that know a directory was missing turn it into path not found
// themselves.
int DosErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return doserr::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return doserr::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return doserr::kTooManyOpen;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ELOOP:
    case EXDEV:
    case ENXIO:
    case ETXTBSY:
      return doserr::kAccessDenied;
    case EBADF:
      return doserr::kInvalidHandle;
    case ENODEV:
      return doserr::kInvalidDrive;
    case EIO:
      return doserr::kNotReady;
    case EAGAIN:
      return doserr::kLockViolation;
    case EBUSY:
      return doserr::kShareViolation;
    case EEXIST:
    case ENOTEMPTY:
      return doserr::kFileExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return doserr::kDiskWrite;
    case EINVAL:
      return doserr::kInvalidFunction;
    default:
      return doserr::kAccessDenied;
  }
}

namespace internal {

int DosErrorOfResolve(int err) { return DosErrorFromErrno(err); }

// Switching it on pins the state to "missing", so OpenBeneath goes straight to the walk for roots
// other than "/". Switching it off returns to "unknown", and the next such open tries the system
// call again.
void UseComponentWalk(bool on) { M().openat2State = on ? -1 : 0; }

// Works on text and the cwd alone; whether the name exists is left to ResolveName. On an error out
// may be partly filled.
int ParseDosName(std::string_view name, DosPath& out) {
  out = DosPath{};
  std::string_view rest = name;
  char letter = 0;
  if (rest.size() >= 2 && rest[1] == ':') {
    letter = Upper(rest[0]);
    if (letter < 'A' || letter > 'Z') return doserr::kInvalidDrive;
    rest.remove_prefix(2);
  }
  // An empty name is refused, but "D:" alone passes and means that drive's current directory.
  if (letter == 0 && rest.empty()) return doserr::kPathNotFound;
  bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');

  std::string cwdBelow;
  const Drive* cur = DriveOfCwd(Cwd(), &cwdBelow);
  const Drive* d = letter ? FindDrive(letter) : cur;
  if (!d) return doserr::kInvalidDrive;
  // A drive other than the current one has its root as current directory.
  if (d != cur) cwdBelow.clear();

  out.drive = d->letter;
  out.root = d->root;
  // A relative name starts from the cwd's components below the root: in "a/b", the name "..\c"
  // ends as "a", "c".
  if (!absolute && !cwdBelow.empty()) SplitInto(cwdBelow, '/', '/', out.parts);

  std::vector<std::string> comps;
  SplitInto(rest, '\\', '/', comps);
  for (std::string& c : comps) {
    if (c.empty() || c == ".") continue;
    // Resolved on the text, before any link is looked at. At the root it is dropped, so no run of
    // ".." climbs above the drive, and no ".." reaches the host lookup from the typed name.
    if (c == "..") {
      if (!out.parts.empty()) out.parts.pop_back();
      continue;
    }
    if (BadComponent(c)) return doserr::kPathNotFound;
    // "NAME." is NAME without an extension.
    if (c.back() == '.' && c.find_first_not_of('.') != std::string::npos) c.pop_back();
    out.parts.push_back(std::move(c));
  }
  return 0;
}

std::string HostName::Host() const {
  if (rel.empty()) return root;
  return root == "/" ? "/" + rel : root + "/" + rel;
}

// Empty for an entry directly in the root. "a/b/c" gives "a/b" here and "c" from Last().
std::string HostName::ParentRel() const {
  std::size_t k = rel.rfind('/');
  return k == std::string::npos ? std::string() : rel.substr(0, k);
}

std::string HostName::Last() const {
  std::size_t k = rel.rfind('/');
  return k == std::string::npos ? rel : rel.substr(k + 1);
}

// Returns a descriptor the caller must close, or a negative errno. An empty rel opens the root
// directory itself.
int OpenBeneath(const std::string& root, const std::string& rel, int flags, mode_t mode, bool nofollowLast) {
  const char* path = rel.empty() ? "." : rel.c_str();
  if (nofollowLast) flags |= O_NOFOLLOW;
  flags |= O_CLOEXEC;
  if (root == "/") {
    // Nothing lies above "/": an ordinary open from the root will do.
    std::string abs = "/" + rel;
    int fd;
    do {
      fd = ::open(abs.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? -errno : fd;
  }
  auto& m = M();
  if (m.openat2State >= 0) {
    int dir = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -errno;
    long fd;
    // EAGAIN: a rename raced the lookup; the kernel asks for another try.
    int tries = 0;
    do {
      // RESOLVE_BENEATH makes the kernel fail with EXDEV when a link or ".." would leave the root;
      // links that stay inside are followed. Both retried errors share the limit of 100 attempts.
      fd = Openat2(dir, path, flags, mode, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS);
    } while (fd < 0 && (errno == EINTR || errno == EAGAIN) && ++tries < 100);
    int e = errno;
    ::close(dir);
    if (fd >= 0) {
      m.openat2State = 1;
      return static_cast<int>(fd);
    }
    // Only ENOSYS leads to the walk. Any other error is a real answer about the name, and trying
    // again by other means could contradict it.
    if (e != ENOSYS) return -e;
    m.openat2State = -1;
  }
  // The walk is stricter than openat2: it also refuses links that stay beneath the root.
  return OpenWalkNoFollow(root, rel.empty() ? "." : rel, flags, mode);
}

// Tries the whole name first, then goes component by component, preferring the exact spelling at
// each step and searching the directory without regard to case only when that is missing. With
// forCreate a missing last component is accepted, but a missing directory never is.
int ResolveName(const DosPath& p, bool forCreate, HostName& out) {
  out.root = p.root;
  out.rel.clear();
  // Most names are written as they stand on disk: one lookup settles them.
  std::string full;
  for (const std::string& c : p.parts) full += full.empty() ? c : "/" + c;
  int whole = OpenBeneath(p.root, full, O_PATH, 0);
  if (whole >= 0) {
    ::close(whole);
    out.rel = std::move(full);
    return 0;
  }
  if (whole == -ENOTDIR) return doserr::kPathNotFound;
  // Only a missing name can be cured by another case; refusals such as a link out of the root end
  // here.
  if (whole != -ENOENT) return DosErrorFromErrno(-whole);
  for (std::size_t i = 0; i < p.parts.size(); ++i) {
    const std::string& want = p.parts[i];
    bool last = i + 1 == p.parts.size();
    std::string tryRel = out.rel.empty() ? want : out.rel + "/" + want;
    int fd = OpenBeneath(p.root, tryRel, O_PATH, 0);
    if (fd >= 0) {
      struct stat st;
      bool isDir = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
      ::close(fd);
      if (!last && !isDir) return doserr::kPathNotFound;
      out.rel = std::move(tryRel);
      continue;
    }
    int err = -fd;
    if (err == ENOTDIR) return doserr::kPathNotFound;
    if (err != ENOENT) return DosErrorFromErrno(err);
    // No exact match: look for the same name in another case.
    std::string found;
    // Opened for reading, unlike the other lookups, because its entries are listed. After
    // fdopendir succeeds the stream owns the descriptor and closedir closes it.
    int dfd = OpenBeneath(p.root, out.rel, O_RDONLY | O_DIRECTORY, 0);
    if (dfd < 0) return last ? doserr::kFileNotFound : doserr::kPathNotFound;
    if (DIR* dir = ::fdopendir(dfd)) {
      while (dirent* e = ::readdir(dir)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        // Of several matches the lowest in byte order wins, so the choice does not hang on the
        // order readdir gives: for "readme", "README" is taken before "Readme".
        if (EqualNoCase(n, want) && (found.empty() || n < found)) found = n;
      }
      ::closedir(dir);
    } else {
      ::close(dfd);
    }
    if (found.empty()) {
      if (!last) return doserr::kPathNotFound;
      if (!forCreate) return doserr::kFileNotFound;
      // The new entry keeps the case it was typed in, below directories spelled as they are on
      // disk.
      out.rel = std::move(tryRel);
      return 0;
    }
    std::string foundRel = out.rel.empty() ? found : out.rel + "/" + found;
    if (!last) {
      int f2 = OpenBeneath(p.root, foundRel, O_PATH | O_DIRECTORY, 0);
      if (f2 < 0) return f2 == -ENOTDIR || f2 == -ENOENT ? doserr::kPathNotFound : DosErrorFromErrno(-f2);
      ::close(f2);
    }
    out.rel = std::move(foundRel);
  }
  return 0;
}

int Resolve(std::string_view dosName, bool forCreate, HostName& out) {
  DosPath p;
  if (int r = ParseDosName(dosName, p)) return r;
  return ResolveName(p, forCreate, out);
}

}  // namespace internal

int ChangeDir(std::string_view dosName) {
  internal::HostName h;
  // A missing last component is itself a directory here, hence path not found rather than file not
  // found.
  if (int r = internal::Resolve(dosName, false, h)) return r == doserr::kFileNotFound ? doserr::kPathNotFound : r;
  int fd = internal::OpenBeneath(h.root, h.rel, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return fd == -ENOTDIR ? doserr::kPathNotFound : DosErrorFromErrno(-fd);
  // Entering through the descriptor keeps the result to the directory OpenBeneath reached; a path
  // string would be looked up again without that confinement.
  int r = ::fchdir(fd) == 0 ? 0 : DosErrorFromErrno(errno);
  ::close(fd);
  return r;
}

// hostPath is written only on success. With forCreate it may name an entry that does not exist
// yet.
int ResolveDosPath(std::string_view dosName, bool forCreate, std::string& hostPath) {
  internal::HostName h;
  if (int r = internal::Resolve(dosName, forCreate, h)) return r;
  hostPath = h.Host();
  return 0;
}

}  // namespace plat
