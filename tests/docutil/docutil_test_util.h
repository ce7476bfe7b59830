// Shared pieces of the document utility tests: documents written as bytes,
// a temporary current directory, runs of a program on the headless screen.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/runner.h"
#include "platform/screen.h"
#include "qvtest.h"

namespace dutest {

namespace fs = std::filesystem;

using qvtest::ReadBytes;
using qvtest::WriteBytes;

// A temporary directory that is the current directory while it lives.
struct TempDir : qvtest::ScratchDir {
  TempDir() : qvtest::ScratchDir("docutil_test") {}
};

inline std::string Hex2(int v) {
  char b[3];
  std::snprintf(b, sizeof b, "%02X", v & 0xFF);
  return b;
}

// Header records of a document: record 1 with the language and the line
// width (and the first page 1), record 2 a default ruler, records 3 and 4
// blank, record 5 (a version-5 document) with its signature.
inline std::string Header(int language, int width, bool version5 = true) {
  std::string r1;
  for (int i = 0; i < 63; ++i) r1 += "00";
  r1.replace(24, 2, Hex2(language));
  r1.replace(32, 2, Hex2(width));
  r1.replace(56, 2, "2E");
  r1.replace(110, 2, "01");
  std::string s = r1 + "\r\n";
  std::string r2;
  for (int i = 0; i < 63; ++i) r2 += "22";
  s += r2 + "\r\n";
  s += std::string(126, ' ') + "\r\n";
  s += std::string(126, ' ') + "\r\n";
  if (version5) {
    std::string r5 = "5135";
    r5 += std::string(122, '0');
    s += r5 + "\r\n";
  }
  return s;
}

// A line record: type, flag digit, near and far margin, then the text.
inline std::string Rec(char type, int flag, int near, int far, const std::string& text) {
  return std::string(1, type) + static_cast<char>('0' + flag) + Hex2(near) + Hex2(far) + text;
}

// A whole document: the header, the body records, the empty end record.
inline std::string Doc(int language, int width, const std::vector<std::string>& body, bool version5 = true) {
  std::string s = Header(language, width, version5);
  for (const auto& r : body) s += r + "\r\n";
  return s + "\r\n";
}

using qvtest::Outcome;

// Runs a program on a fresh headless screen with a key script, without delays.
inline Outcome RunHeadless(plat::ProgramMain entry, const plat::Args& args, const std::string& keys = "") {
  plat::SetDelayScale(0);
  return qvtest::RunHeadless(entry, args, keys);
}

// Row y of a frame with its trailing blanks dropped.
inline std::string Trimmed(const plat::ScreenFrame& f, int y) {
  std::string r = f.Row(y);
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return r;
}

}  // namespace dutest
