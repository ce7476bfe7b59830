// qvcont on any list file and documents: the listed files stay as they were
// and the contents document stays within a bound of its inputs.
#include "harness.h"
#include "lists/qvcont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvfuzz;
  FreshDrive();
  auto files = Files(data, size);
  uintmax_t in = PutAll(files, "LIST.LST");
  const char* flag = size % 2 ? "T" : "f";
  Run(QvcontMain, {"LIST.LST", "TOC.QVR", flag, ""});
  CheckUnchanged(files, {"TOC.QVR"});
  CheckBound(in);
  return 0;
}
