// What every fuzz target shares: a scratch drive C: (a fresh temporary
// directory, the current directory, emptied before each input), files
// written by the programs capped in size, the input cut into the several
// files a program reads, and a program run through RunProgram on the
// headless console with its console output caught.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/runner.h"
#include "platform/screen.h"
#include "qvtest.h"

namespace qvfuzz {

namespace fs = std::filesystem;

// A broken promise of the program: printed and ended as a finding.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "FUZZ FINDING: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// No file a program writes may grow past this; a write beyond it fails as a
// full disk does (the program must then stop, not go round).
constexpr rlim_t kFileCap = 16u << 20;

// The files of several parts in one input are cut at this marker (it is in
// every multi-file target's dictionary).
constexpr std::string_view kPartMark = "\n==QVFUZZ==\n";

inline std::vector<std::string> Parts(const uint8_t* data, size_t size, size_t want) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> out;
  while (out.size() + 1 < want) {
    size_t at = in.find(kPartMark);
    if (at == std::string_view::npos) break;
    out.emplace_back(in.substr(0, at));
    in.remove_prefix(at + kPartMark.size());
  }
  out.emplace_back(in);
  while (out.size() < want) out.emplace_back();
  return out;
}

// An input of named files: the first part is the target's own file, each
// further part is a name line then the file's bytes. A name is kept to
// letters, digits, '.', '_' and '\\' (at most 40 characters); anything else
// gives the name Fn of its place. Names are upper-cased (the file layer
// finds them whatever case a program asks for).
struct NamedFile {
  std::string name, bytes;
};
inline std::vector<NamedFile> Files(const uint8_t* data, size_t size, size_t most = 8) {
  std::vector<std::string> p = Parts(data, size, most);
  std::vector<NamedFile> out;
  for (size_t i = 0; i < p.size(); ++i) {
    if (i == 0) {
      out.push_back({"", p[0]});
      continue;
    }
    if (p[i].empty() && i + 1 == p.size()) break;
    size_t nl = p[i].find('\n');
    std::string name = p[i].substr(0, nl == std::string::npos ? p[i].size() : nl);
    std::string bytes = nl == std::string::npos ? "" : p[i].substr(nl + 1);
    bool ok = !name.empty() && name.size() <= 40 && name[0] != '.' && name.find("..") == std::string::npos;
    for (char c : name)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '\\')) ok = false;
    // One spelling for one file: upper case, single separators.
    std::string norm;
    for (char c : name) {
      if (c == '\\') c = '/';
      if (c == '/' && (norm.empty() || norm.back() == '/')) continue;
      norm += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    while (!norm.empty() && norm.back() == '/') norm.pop_back();
    if (!ok || norm.empty()) norm = "F" + std::to_string(i);
    out.push_back({norm, bytes});
  }
  return out;
}

// The scratch drive, made once per process.
inline const std::string& Drive() {
  static const std::string* dir = [] {
    char tmpl[] = "/tmp/qvfuzz-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    std::string d = fs::canonical(tmpl).string();
    if (::chdir(d.c_str()) != 0) std::abort();
    if (!plat::SetDriveMap("C=" + d)) std::abort();
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit r{kFileCap, kFileCap};
    ::setrlimit(RLIMIT_FSIZE, &r);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(Drive(), ec);
    });
    return new std::string(d);  // kept to the end: the exit handler needs it
  }();
  return *dir;
}

// Empties the scratch drive and makes it the current directory.
inline void FreshDrive() {
  const std::string& d = Drive();
  if (::chdir(d.c_str()) != 0) std::abort();
  std::error_code ec;
  for (auto& e : fs::directory_iterator(d, ec)) {
    fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(e.path(), ec);
  }
}

// Caps every file written from now on at `bytes` (the process limit).
inline void CapFiles(rlim_t bytes) {
  rlimit r{bytes, bytes};
  ::setrlimit(RLIMIT_FSIZE, &r);
}

// Writes a file of the scratch drive (directories made first).
inline void Put(const std::string& rel, std::string_view bytes) {
  fs::path p = fs::path(Drive()) / rel;
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  qvtest::WriteBytes(p, std::string(bytes));
}

inline std::string Get(const std::string& rel) { return qvtest::ReadBytes(fs::path(Drive()) / rel); }
inline bool Exists(const std::string& rel) { return fs::exists(fs::path(Drive()) / rel); }

// Bytes of every file below the drive.
inline uintmax_t DriveBytes() {
  uintmax_t n = 0;
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(Drive(), ec))
    if (e.is_regular_file(ec)) n += e.file_size(ec);
  return n;
}

// Writes the files of an input, the first under `firstName`; the total of
// their bytes.
inline uintmax_t PutAll(std::vector<NamedFile>& files, const std::string& firstName) {
  uintmax_t n = 0;
  files[0].name = firstName;
  for (auto& f : files) {
    Put(f.name, f.bytes);
    n += f.bytes.size();
  }
  return n;
}

// Ends as a finding when an input file is no longer as it was written (the
// last of several parts of one name is the one on the drive).
inline void CheckUnchanged(const std::vector<NamedFile>& files, const std::vector<std::string>& except = {}) {
  for (size_t i = 0; i < files.size(); ++i) {
    bool later = false;
    for (size_t j = i + 1; j < files.size(); ++j) later |= files[j].name == files[i].name;
    for (const auto& e : except) later |= e == files[i].name;
    std::error_code ec;
    if (!later && fs::is_regular_file(fs::path(Drive()) / files[i].name, ec) && Get(files[i].name) != files[i].bytes)
      Fail(files[i].name + " was changed");
  }
}

// Ends as a finding when the run wrote more than `perByte` bytes for each
// input byte (and a fixed allowance).
inline void CheckBound(uintmax_t inputBytes, uintmax_t perByte = 64) {
  uintmax_t now = DriveBytes();
  uintmax_t wrote = now > inputBytes ? now - inputBytes : 0;
  if (wrote > perByte * inputBytes + (1u << 20)) Fail("wrote " + std::to_string(wrote) + " bytes");
}

// A program run as the users run it, on a fresh headless console typing
// `keys` (an exhausted script ends the run).
inline qvtest::Outcome Run(plat::ProgramMain entry, const plat::Args& args, std::string_view keys = "<ESC><ESC><ESC>") {
  plat::SetDelayScale(0);
  plat::ResetMemory();
  return qvtest::RunHeadless(entry, args, keys);
}

}  // namespace qvfuzz
