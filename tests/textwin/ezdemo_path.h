// Where the terminal tests find the ezdemo program: QV_BIN, else the bin
// folder beside the test's own folder (build/tests -> build/bin).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string EzDemoPath() {
  if (const char* bin = std::getenv("QV_BIN"); bin && *bin) return std::string(bin) + "/ezdemo";
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (exe.parent_path().parent_path() / "bin" / "ezdemo").string();
}
