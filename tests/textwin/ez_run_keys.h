// Window library tests: a test body run as a program with the window library
// started and its keys from a headless key script, and a scratch directory.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/runner.h"
#include "platform/screen.h"
#include "qvtest.h"
#include "textwin/ezwindow.h"

namespace eztest {

inline std::function<void()>& Body() {
  static std::function<void()> body;
  return body;
}

inline int BodyMain(const plat::Args&) {
  textwin::EzWindowStart();
  textwin::winit();
  Body()();
  return 0;
}

inline int RunKeys(std::string_view script, std::function<void()> body) {
  plat::SetDelayScale(0);
  plat::ResetMemory();
  plat::UseHeadlessConsole(script);
  Body() = std::move(body);
  return plat::RunProgram(BodyMain, {});
}

// A scratch directory that is the current directory while it lives.
struct TempDir {
  qvtest::ScratchDir dir{"qvez"};
  std::filesystem::path path{dir.path()};
  void Touch(const std::string& name) { std::ofstream(path / name) << "x"; }
};

}  // namespace eztest
