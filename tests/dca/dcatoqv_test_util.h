// Runs dcatoqv in a temporary directory on DCA bytes and returns what it
// left behind.
#pragma once

#include <string>

#include "dca/dcatoqv.h"
#include "dca/messages.h"
#include "dca_fixture.h"
#include "dca_test_util.h"
#include "platform/runner.h"

namespace dcatest {

struct Result {
  int code = -1;
  std::string doc;  // the output document
  std::string log;  // dcatoqv.err
  std::string out;  // standard output
};

inline Result RunDcatoqv(const std::string& dca, const std::string& outName = "test.qvr") {
  TempDir t;
  fs::create_directory("sub");
  WriteBytes("in.dca", dca);
  qvtest::Outcome run = qvtest::Run(DcatoqvMain, {"in.dca", outName});
  Result r;
  r.code = run.code;
  r.out = run.out;
  std::string file = outName;
  for (char& c : file) c = c == '\\' ? '/' : c;
  r.doc = ReadBytes(file);
  r.log = ReadBytes("dcatoqv.err");
  return r;
}

// The log line of message n as dcatoqv writes it.
inline std::string LogLine(int n) { return dca::MessageText(dca::Converter::DcaToQv, n) + "\r\n"; }

// The numbers of the messages in a log, in order.
inline std::vector<int> LoggedNumbers(const std::string& log) {
  std::vector<int> out;
  std::size_t p = 0;
  while (p < log.size()) {
    std::size_t e = log.find("\r\n", p);
    if (e == std::string::npos) e = log.size();
    std::string line = log.substr(p, e - p);
    for (int n = -10; n <= 18; ++n) {
      if (n != 0 && dca::MessageText(dca::Converter::DcaToQv, n) == line) {
        out.push_back(n);
        break;
      }
    }
    p = e + 2;
  }
  return out;
}

// A record of 126 characters: `fill` everywhere, then the given texts at
// their 0-based columns.
inline std::string Record(char fill, std::initializer_list<std::pair<int, std::string>> at) {
  std::string r(126, fill);
  for (const auto& [col, text] : at) r.replace(static_cast<std::size_t>(col), text.size(), text);
  return r;
}

// The body of a document: what follows the five header records.
inline std::string BodyOf(const std::string& doc) { return doc.size() >= 640 ? doc.substr(640) : std::string(); }

// Header record n (1-based) without its CR LF.
inline std::string HeaderRecord(const std::string& doc, int n) {
  std::size_t off = static_cast<std::size_t>(n - 1) * 128;
  return doc.size() >= off + 126 ? doc.substr(off, 126) : std::string();
}

}  // namespace dcatest
