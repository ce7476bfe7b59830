// convert45 on a directory of old files: a file it converts keeps its body
// after the rewritten header block, and a conversion that fails leaves the
// file under its old name with its old bytes.
#include "docutil/convert45.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvfuzz;
  FreshDrive();
  auto files = Files(data, size);
  uintmax_t in = PutAll(files, "CHAP1.QPE");
  qvtest::Outcome r = Run(Convert45Main, {}, "<CR><ESC>");
  if (r.code != 0) Fail("exit code " + std::to_string(r.code));
  std::string screen;
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) screen += static_cast<char>(plat::CellChar(plat::CurrentFrame().Cell(x, y)));
  const bool failed = screen.find("ERROR DURING CONVERSION") != std::string::npos;
  const std::string& old = files[0].bytes;
  bool lastOfName = true;
  for (size_t j = 1; j < files.size(); ++j) lastOfName &= files[j].name != "CHAP1.QPE";
  if (lastOfName) {
    if (Exists("CHAP1.QPE")) {
      if (Get("CHAP1.QPE") != old) Fail("CHAP1.QPE left under its old name with other bytes");
    } else if (!failed && Exists("CHAP1.QVR")) {
      std::string now = Get("CHAP1.QVR");
      if (old.size() >= 256 && (now.size() != old.size() || now.compare(256, std::string::npos, old, 256) != 0))
        Fail("the body of CHAP1 changed in its conversion");
    } else if (failed) {
      Fail("CHAP1.QPE gone after a failed conversion");
    }
  }
  CheckBound(in, 2);
  return 0;
}
