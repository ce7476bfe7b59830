// QVBM on any captured PCL print file: a finished run leaves the converted
// copy under the file's name; a run that fails, among them one where a write,
// close or rename of the file layer fails (chosen by the input's first two
// bytes when the first is odd), leaves the print file as it was.
#include "graphics/qvbm.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvfuzz;
  FreshDrive();
  const std::string in(reinterpret_cast<const char*>(data), size);
  Put("X.PRN", in);
  plat::ClearFileFaults();
  if (size > 1 && (data[0] & 1)) {
    static const plat::FileOp kOps[] = {plat::FileOp::Write, plat::FileOp::Close, plat::FileOp::Rename,
                                        plat::FileOp::Erase};
    plat::FileOp op = kOps[(data[1] >> 4) % 4];
    plat::FailNthCall(op, 1 + (data[1] & 7), op == plat::FileOp::Write ? 101 : 5, (data[1] & 8) ? 1 : 0);
  }
  qvtest::Outcome r = Run(graphics::QvbmMain, {"X.PRN", size % 2 ? "C" : "H", "3"}, "");
  plat::ClearFileFaults();
  if (r.code != 0 && r.code != 255) Fail("exit code " + std::to_string(r.code));
  if (!Exists("X.PRN")) Fail("the print file is gone");
  if (r.code != 0 && Get("X.PRN") != in) Fail("a failed conversion changed the print file");
  if (DriveBytes() > 8 * size + (1u << 20)) Fail("files too large");
  return 0;
}
