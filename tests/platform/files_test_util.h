// A scratch directory for file-layer tests: made under /tmp, made current,
// removed with the previous cwd and drive map restored.
#pragma once

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "qvtest.h"

namespace filestest {

// The shared scratch directory, with the drive map put back as well.
class ScratchDir : public qvtest::ScratchDir {
 public:
  ScratchDir() : qvtest::ScratchDir("qvfiles"), oldMap_(plat::DriveMapText()) {}
  ~ScratchDir() { plat::SetDriveMap(oldMap_); }

 private:
  std::string oldMap_;
};

using qvtest::ReadBytes;
using qvtest::WriteBytes;

inline bool HostExists(const std::string& host) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(host, ec));
}

}  // namespace filestest
