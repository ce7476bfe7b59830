// Where the terminal tests find the ezdemo program: the path the build gives
// (QV_EZDEMO), else the tests folder of the test's own build.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string EzDemoPath() {
#ifdef QV_EZDEMO
  return QV_EZDEMO;
#else
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (exe.parent_path() / "ezdemo").string();
#endif
}
