// Helpers of the qvtodca tests: documents built byte by byte, a run of the
// program in a temporary directory, and the DCA file cut into its fields and
// text units.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dca/todca.h"
#include "dca_test_util.h"
#include "platform/runner.h"

namespace qvtodcatest {

// ---- Documents ----

// Two upper-case hexadecimal digits per byte; four digits low byte first.
inline void SetHex(std::string& rec, int col, int value, int digits = 2) {
  static const char* kHex = "0123456789ABCDEF";
  for (int i = 0; i < digits / 2; ++i) {
    int b = (value >> (8 * i)) & 0xFF;
    rec[static_cast<std::size_t>(col + 2 * i)] = kHex[b >> 4];
    rec[static_cast<std::size_t>(col + 2 * i + 1)] = kHex[b & 15];
  }
}

// A document: five header records of 126 characters and body lines (each
// without its CR LF).
struct Doc {
  std::string rec[5];
  std::vector<std::string> lines;
  bool closed = true;  // the empty line that ends the body

  std::string Bytes() const {
    std::string s;
    for (const std::string& r : rec) s += r + "\r\n";
    for (const std::string& l : lines) s += l + "\r\n";
    if (closed) s += "\r\n";
    return s;
  }
};

// The header of a new English (or Hebrew) document: line width 80, margins
// 1 and 80, page 216 x 280 mm, margins 20/20/20/10 mm, 6 lines per inch
// single spaced, 10 characters per inch, 50 lines per page, first page 1,
// 'R' value 99, no page-number line, header and footer distance 26 mm.
inline Doc DefaultDoc(bool hebrew = false) {
  Doc d;
  std::string& r1 = d.rec[0];
  r1.assign(126, '0');
  const char* name = "5445535420202020";  // "TEST    "
  r1.replace(0, 16, name);
  for (int c : {16, 18, 20, 22, 36, 38, 60, 62, 72, 96, 98, 100, 102, 104, 106}) SetHex(r1, c, 1);
  SetHex(r1, 24, hebrew ? 2 : 1);
  SetHex(r1, 32, 80, 4);
  SetHex(r1, 44, 1, 4);
  SetHex(r1, 48, 80, 4);
  SetHex(r1, 52, 3);
  SetHex(r1, 56, 0x2E);
  SetHex(r1, 66, 20);
  SetHex(r1, 68, 20);
  SetHex(r1, 78, 99);
  SetHex(r1, 86, 20);
  SetHex(r1, 88, 10);
  SetHex(r1, 90, 0xB2);
  SetHex(r1, 94, 2);
  SetHex(r1, 108, 50);
  SetHex(r1, 110, 1, 4);
  SetHex(r1, 114, 280, 4);
  SetHex(r1, 118, 216, 4);
  SetHex(r1, 122, 10);
  r1[124] = '2';
  r1[125] = '2';
  d.rec[1].assign(126, '\x22');
  d.rec[2] = std::string("03-14-24Summary") + std::string(111, ' ');
  d.rec[3].assign(126, ' ');
  std::string& r5 = d.rec[4];
  r5.assign(126, '0');
  r5.replace(0, 4, "5135");
  SetHex(r5, 40, 99);
  SetHex(r5, 42, 100);
  SetHex(r5, 46, 176, 4);
  SetHex(r5, 50, 26);
  SetHex(r5, 52, 26);
  return d;
}

// A line record: type, flag digit, near and far margin as two hex digits, text.
inline std::string Line(char type, char flag, int near, int far, const std::string& text) {
  std::string h = "xx0000";
  h[0] = type;
  h[1] = flag;
  SetHex(h, 2, near);
  SetHex(h, 4, far);
  return h + text;
}
inline std::string Text(const std::string& text, char flag = '0') { return Line('1', flag, 1, 80, text); }
inline std::string Command(const std::string& rest) { return Line('1', '1', 1, 80, "\xC0" + rest); }

// ---- Expected bytes ----

// "2B D4 02 47" to bytes.
inline std::string H(const char* hex) {
  std::string out;
  int v = -1;
  for (const char* p = hex; *p; ++p) {
    int d = (*p >= '0' && *p <= '9') ? *p - '0' : (*p >= 'A' && *p <= 'F') ? *p - 'A' + 10 : -1;
    if (d < 0) continue;
    if (v < 0) {
      v = d;
    } else {
      out += static_cast<char>(v * 16 + d);
      v = -1;
    }
  }
  return out;
}

// EBCDIC of letters, digits and the blank (the code page of the DCA body).
inline std::string E(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    unsigned char e = 0;
    if (c >= 'a' && c <= 'i')
      e = static_cast<unsigned char>(0x81 + (c - 'a'));
    else if (c >= 'j' && c <= 'r')
      e = static_cast<unsigned char>(0x91 + (c - 'j'));
    else if (c >= 's' && c <= 'z')
      e = static_cast<unsigned char>(0xA2 + (c - 's'));
    else if (c >= 'A' && c <= 'I')
      e = static_cast<unsigned char>(0xC1 + (c - 'A'));
    else if (c >= 'J' && c <= 'R')
      e = static_cast<unsigned char>(0xD1 + (c - 'J'));
    else if (c >= 'S' && c <= 'Z')
      e = static_cast<unsigned char>(0xE2 + (c - 'S'));
    else if (c >= '0' && c <= '9')
      e = static_cast<unsigned char>(0xF0 + (c - '0'));
    else if (c == ' ')
      e = 0x40;
    else
      ADD_FAILURE() << "no EBCDIC form in the test table for " << int(c);
    out += static_cast<char>(e);
  }
  return out;
}

inline std::string Hex(const std::string& s) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// ---- Running the program ----

struct Outcome {
  int code = 0;
  std::string dca, log, out;
  bool dcaExists = false;
};

inline Outcome RunArgs(const plat::Args& args, const std::string* doc) {
  dcatest::TempDir dir;
  if (doc) dcatest::WriteBytes(dir / "in.qvr", *doc);
  qvtest::Outcome run = qvtest::Run(dca::QvtodcaMain, args);
  Outcome r;
  r.code = run.code;
  r.out = run.out + run.err;
  r.dcaExists = std::filesystem::exists(dir / "out.dca");
  r.dca = dcatest::ReadBytes(dir / "out.dca");
  r.log = dcatest::ReadBytes(dir / "qvtodca.err");
  return r;
}
inline Outcome RunDoc(const std::string& bytes) { return RunArgs({"in.qvr", "out.dca"}, &bytes); }
inline Outcome RunDoc(const Doc& d) { return RunDoc(d.Bytes()); }

// A log line: the text padded to 50 (errors) or 48 (warnings), CR LF.
inline std::string LogLine(const std::string& text, bool error) {
  std::string s = text;
  std::size_t w = error ? 50 : 48;
  if (s.size() < w) s.append(w - s.size(), ' ');
  return s + "\r\n";
}

// ---- The DCA file ----

struct Field {
  uint8_t cls = 0, type = 0;
  std::string data;
};

// The top-level fields (a format unit's data holds its nested fields).
inline std::vector<Field> Fields(const std::string& dca) {
  std::vector<Field> f;
  std::size_t i = 0;
  while (i + 5 <= dca.size()) {
    std::size_t len = (static_cast<unsigned char>(dca[i]) << 8) | static_cast<unsigned char>(dca[i + 1]);
    if (len < 5 || i + len > dca.size()) {
      ADD_FAILURE() << "field at " << i << " of length " << len << " runs past the file";
      break;
    }
    f.push_back({static_cast<uint8_t>(dca[i + 2]), static_cast<uint8_t>(dca[i + 3]), dca.substr(i + 5, len - 5)});
    i += len;
  }
  EXPECT_EQ(i, dca.size()) << "bytes after the last field";
  return f;
}

inline std::string Codes(const std::vector<Field>& f) {
  std::string s;
  static const char* kHex = "0123456789ABCDEF";
  for (const Field& x : f) {
    if (!s.empty()) s += ' ';
    s += kHex[x.cls >> 4];
    s += kHex[x.cls & 15];
    s += kHex[x.type >> 4];
    s += kHex[x.type & 15];
  }
  return s;
}

constexpr std::size_t kRemarks = 665;

// One text unit: its number (EBCDIC digits), the fields between its E1 04
// and the first body-text piece, and its body text (pieces joined, the header
// remarks of the file's first piece left out).
struct Unit {
  std::string number;
  std::vector<Field> lead;
  std::string body;
  int pieces = 0;
};

inline std::vector<Unit> Units(const std::string& dca) {
  std::vector<Unit> units;
  bool first = true;
  bool inUnit = false;
  for (const Field& f : Fields(dca)) {
    if (f.cls == 0xE1 && f.type == 0x04) {
      units.push_back({f.data, {}, {}, 0});
      inUnit = true;
      continue;
    }
    if (f.cls == 0xE1 && f.type == 0x06) break;
    if (!inUnit) continue;
    if (f.cls == 0xE8 && f.type == 0x07) {
      std::string d = f.data;
      if (first) {
        d = d.substr(kRemarks);
        first = false;
      }
      units.back().body += d;
      ++units.back().pieces;
    } else if (units.back().pieces == 0) {
      units.back().lead.push_back(f);
    }
  }
  return units;
}

// The body text of the first unit without its closing PE.
inline std::string FirstBody(const std::string& dca) {
  auto u = Units(dca);
  if (u.empty()) {
    ADD_FAILURE() << "no text unit";
    return {};
  }
  std::string b = u[0].body;
  if (!b.empty() && b.back() == '\x0C') b.pop_back();
  return b;
}

}  // namespace qvtodcatest
