// qvindx on any list file, documents and word list: the listed files stay
// as they were and the index stays within a bound of its inputs.
#include "harness.h"
#include "lists/qvindx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvfuzz;
  FreshDrive();
  auto files = Files(data, size);
  uintmax_t in = PutAll(files, "IN.LST");
  const char* flag = size % 2 ? "t" : "f";
  const char* mask = size % 3 == 0 ? "0" : size % 3 == 1 ? "3" : "255";
  Run(QvindxMain, {"IN.LST", "INDEX.QVR", mask, flag, ""});
  CheckUnchanged(files, {"INDEX.QVR"});
  CheckBound(in, 256);
  return 0;
}
