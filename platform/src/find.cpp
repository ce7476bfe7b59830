// Find first / next over a host directory, and free disk space.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "files_internal.h"
#include "platform/runner.h"

namespace plat {
namespace {

// Answers DOS-style directory searches and free-space queries from the host file system. FindFirst
// does all the reading: it splits the pattern, resolves its directory beneath the drive root,
// filters and sorts the entries, and keeps them in the caller's FindState. FindNext then only
// steps through that list, so changes made to the directory after FindFirst are not seen. Names
// and patterns are compared in one fixed-width form. DiskFree stands apart and can be overridden
// through the one process-wide setting held here.
struct FindGlobals {
  // -2 means no override; -1 could not serve, since DiskFree itself returns it for failure.
  int64_t diskFreeOverride = -2;
};

FindGlobals& G() {
  static FindGlobals g;
  return g;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Characters a DOS 8.3 name may hold besides letters and digits.
bool NameChar(unsigned char c) {
  // Bytes from 0x80 up pass as name characters, and each one counts towards the limits of 8 and 3.
  if (c >= 0x80) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  static constexpr std::string_view kOthers = "!#$%&'()-@^_`{}~";
  return kOthers.find(static_cast<char>(c)) != std::string_view::npos;
}

// A name of 1-8 characters with an optional extension of 1-3.
bool Valid83(std::string_view n) {
  // The split is at the first dot. A second dot lands in the extension and is refused there,
  // because NameChar does not accept '.'.
  std::size_t dot = n.find('.');
  std::string_view base = n.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : n.substr(dot + 1);
  // An empty base refuses host names such as ".profile".
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  for (unsigned char c : base)
    if (!NameChar(c)) return false;
  for (unsigned char c : ext)
    if (!NameChar(c)) return false;
  return true;
}

// The 11-byte blank-padded form that DOS matches in: "*" fills the rest of
// its field with '?', '?' matches any byte or the padding.
std::string FcbForm(std::string_view n, bool pattern) {
  std::string out(11, ' ');
  // The dot split below would leave the base of these two names blank, so they are written out as
  // they stand.
  if (n == "." || n == "..") {
    for (std::size_t i = 0; i < n.size(); ++i) out[i] = '.';
    return out;
  }
  std::size_t dot = n.find('.');
  auto fill = [&](std::string_view part, std::size_t at, std::size_t width) {
    // Characters beyond the field width are dropped, so the pattern "LONGFILENAME.TXT" acts as
    // "LONGFILE.TXT".
    for (std::size_t i = 0; i < part.size() && i < width; ++i) {
      if (pattern && part[i] == '*') {
        for (std::size_t j = i; j < width; ++j) out[at + j] = '?';
        return;
      }
      out[at + i] = Upper(part[i]);
    }
  };
  fill(n.substr(0, dot), 0, 8);
  if (dot != std::string_view::npos) fill(n.substr(dot + 1), 8, 3);
  return out;
}

// Both strings must come from FcbForm, which makes them exactly 11 bytes long.
bool FcbMatch(const std::string& pat, const std::string& name) {
  for (std::size_t i = 0; i < 11; ++i)
    if (pat[i] != '?' && pat[i] != name[i]) return false;
  return true;
}

// Packs local time as DOS does, date in the high word and time in the low. 1995-03-04 10:20:30
// gives date 0x1E64 and time 0x528F, together 0x1E64528F.
uint32_t DosTime(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  if (tm.tm_year < 80) return (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00
  // The year field has 7 bits, so later years stay at 2107 instead of spilling out of the date
  // word.
  if (tm.tm_year > 80 + 127) tm.tm_year = 80 + 127;
  uint32_t date = static_cast<uint32_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  // Seconds are stored halved, as only 5 bits are left for them; odd seconds round down.
  uint32_t tod = static_cast<uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  return date << 16 | tod;
}

std::string UpperName(const std::string& s) {
  std::string u = s;
  for (char& c : u) c = Upper(c);
  return u;
}

}  // namespace

// Returns 0 with the first match in out, or a DOS error. Any earlier search in st is dropped
// first, so after a failure FindNext reports no more files. Of attr only kAttrDirectory is looked
// at.
int FindFirst(std::string_view pattern, int attr, FindState& st, FindEntry& out) {
  CheckStop();
  st.found.clear();
  st.next = 0;
  // The separator stays with the directory: "C:\DATA\*.TXT" splits into "C:\DATA\" and "*.TXT",
  // and "C:*.TXT" into "C:" and "*.TXT".
  std::size_t cut = pattern.find_last_of("\\/:");
  std::string_view dirPart = cut == std::string_view::npos ? std::string_view() : pattern.substr(0, cut + 1);
  std::string_view namePart = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
  if (namePart.empty()) return doserr::kPathNotFound;
  for (unsigned char c : namePart)
    if (c < 0x20) return doserr::kPathNotFound;

  internal::DosPath dp;
  std::string dirName;
  dirName.reserve(dirPart.size() + 1);
  dirName.append(dirPart);
  // A bare pattern or a lone drive means the current directory. The dot spells that out, because
  // ParseDosName refuses an empty name.
  if (dirPart.empty() || dirPart.back() == ':') dirName.push_back('.');
  if (int r = internal::ParseDosName(dirName, dp)) return r;
  internal::HostName h;
  // What is missing here is the directory, not the file searched for, so the error is changed to
  // match.
  if (int r = internal::ResolveName(dp, false, h)) return r == doserr::kFileNotFound ? doserr::kPathNotFound : r;
  int dfd = internal::OpenBeneath(h.root, h.rel, O_RDONLY | O_DIRECTORY, 0);
  if (dfd < 0) return doserr::kPathNotFound;
  // On success the stream owns dfd and closedir closes it; until then fstatat may go on using it.
  DIR* dir = ::fdopendir(dfd);
  if (!dir) {
    ::close(dfd);
    return doserr::kPathNotFound;
  }
  std::string pat = FcbForm(namePart, true);
  bool atRoot = h.rel.empty();
  bool wantDirs = (attr & kAttrDirectory) != 0;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    bool dots = name == "." || name == "..";
    // The dot entries are listed only below the drive root and only when directories are wanted.
    // Other names that do not fit 8.3 are left out.
    if (dots ? (atRoot || !wantDirs) : !Valid83(name)) continue;
    if (!FcbMatch(pat, FcbForm(name, false))) continue;
    struct stat sb;
    if (::fstatat(dfd, name.c_str(), &sb, 0) != 0) continue;  // dangling link
    // DT_UNKNOWN comes from file systems that do not report entry types, so such entries are
    // checked like links. With "/" as the root no link can lead outside. O_PATH checks the path
    // without opening the file for reading.
    if (!dots && h.root != "/" && (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN)) {
      // A symlink is listed only when it stays on the drive.
      int fd = internal::OpenBeneath(h.root, h.rel.empty() ? name : h.rel + "/" + name, O_PATH, 0);
      if (fd < 0) continue;
      ::close(fd);
    }
    FindEntry fe;
    fe.name = name;
    if (S_ISDIR(sb.st_mode)) {
      if (!wantDirs) continue;
      fe.attr = kAttrDirectory;
    } else if (S_ISREG(sb.st_mode)) {
      fe.attr = kAttrArchive;
      fe.size = sb.st_size;
    } else {
      continue;  // FIFOs, sockets and devices are no DOS files
    }
    // Only the owner's write bit counts, not whether this process could really write.
    if ((sb.st_mode & S_IWUSR) == 0) fe.attr |= kAttrReadOnly;
    fe.dosTime = DosTime(sb.st_mtime);
    st.found.push_back(std::move(fe));
  }
  ::closedir(dir);
  // readdir gives no fixed order. The raw name breaks ties, so that "a.txt" and "A.TXT" side by
  // side still sort the same way each time.
  std::sort(st.found.begin(), st.found.end(), [](const FindEntry& a, const FindEntry& b) {
    std::string ua = UpperName(a.name), ub = UpperName(b.name);
    return ua != ub ? ua < ub : a.name < b.name;
  });
  return FindNext(st, out);
}

// At the end of the list both out and the position are left unchanged.
int FindNext(FindState& st, FindEntry& out) {
  if (st.next >= st.found.size()) return doserr::kNoMoreFiles;
  out = st.found[st.next++];
  return 0;
}

// Letter 0 stands for the current drive. Returns -1 when the drive is not mapped or the host call
// fails.
int64_t DiskFree(char driveLetter) {
  char letter = driveLetter == 0 ? CurrentDrive() : Upper(driveLetter);
  if (letter == 0) return -1;
  std::string spec(1, letter);
  spec += ":\\";
  internal::DosPath p;
  if (internal::ParseDosName(spec, p) != 0) return -1;
  // Tested after the mapping, so an override does not make an unmapped drive appear.
  if (G().diskFreeOverride != -2) return G().diskFreeOverride;
  struct statvfs vfs;
  if (::statvfs(p.root.c_str(), &vfs) != 0) return -1;
  // Blocks times block size is formed in 128 bits so that it cannot wrap, then capped at
  // 2147483647.
  unsigned __int128 bytes = static_cast<unsigned __int128>(vfs.f_bavail) * vfs.f_frsize;
  constexpr int64_t kCap = 0x7FFFFFFF;
  return bytes > static_cast<unsigned __int128>(kCap) ? kCap : static_cast<int64_t>(bytes);
}

// Passing -2 brings the real figure back.
void SetDiskFreeOverride(int64_t bytes) { G().diskFreeOverride = bytes; }

}  // namespace plat
