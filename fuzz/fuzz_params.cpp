// The rebuild program on any "5params.val" and document directories: the
// ten directory slots are read from the program directory and every
// directory they keep is filed anew; with the input's first byte odd the
// program is given a directory on its command line instead. The documents
// stay as they were.
#include "filing/rebuild.h"
#include "harness.h"
#include "platform/country.h"
#include "platform/netware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvfuzz;
  FreshDrive();
  auto files = Files(data, size, 12);
  uintmax_t in = PutAll(files, "5PARAMS.VAL");
  Put("DOCS/.keep", "");
  plat::SetOrderingSyncs(false);
  plat::SetNetWareDir("");
  plat::SetCountryDateFormat(size % 3);
  plat::Args args;
  if (size > 0 && (data[0] & 1)) args.push_back("C:\\DOCS");
  Run(rebuild::RebuildMain, args, "<ESC>");
  std::vector<std::string> except;
  for (auto& f : files) {
    std::string up = f.name;
    // The database files of a directory are the program's own to make anew.
    if (up.find("$VFILER") != std::string::npos || up.find("$HFILER") != std::string::npos ||
        (up.size() > 4 && up.compare(up.size() - 4, 4, ".NDX") == 0))
      except.push_back(f.name);
  }
  CheckUnchanged(files, except);
  CheckBound(in, 256);
  return 0;
}
