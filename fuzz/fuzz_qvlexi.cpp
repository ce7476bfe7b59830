// qvlexi on any sort-key file, list file and documents: the inputs stay as
// they were and the lexicon stays within a bound of its inputs.
#include "harness.h"
#include "lists/qvlexi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvfuzz;
  FreshDrive();
  auto files = Files(data, size);
  uintmax_t in = PutAll(files, "KEYS.SKF");
  Run(QvlexiMain, {"INP.LST", "LEX.QVR", "KEYS.SKF"});
  CheckUnchanged(files, {"LEX.QVR"});
  CheckBound(in);
  return 0;
}
