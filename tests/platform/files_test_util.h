// A scratch directory for file-layer tests: made under /tmp, made current,
// removed with the previous cwd and drive map restored.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/files.h"

namespace filestest {

class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/qvfiles-XXXXXX";
    char* d = ::mkdtemp(tmpl);
    path_ = d ? std::filesystem::canonical(d).string() : std::string();
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd)) oldCwd_ = cwd;
    oldMap_ = plat::DriveMapText();
    if (!path_.empty() && ::chdir(path_.c_str()) != 0) path_.clear();
  }
  ~ScratchDir() {
    plat::SetDriveMap(oldMap_);
    if (!oldCwd_.empty() && ::chdir(oldCwd_.c_str()) != 0) {
      // the old cwd vanished: stay where we are
    }
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_, oldCwd_, oldMap_;
};

inline void WriteBytes(const std::string& host, const std::string& bytes) {
  std::ofstream o(host, std::ios::binary | std::ios::trunc);
  o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::string& host) {
  std::ifstream i(host, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(i), std::istreambuf_iterator<char>());
}

inline bool HostExists(const std::string& host) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(host, ec));
}

}  // namespace filestest
