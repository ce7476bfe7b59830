// The filing service on any requests, documents and damaged databases, in
// two rounds: the requests of the input file the documents (a file-layer
// fault chosen by the part "FAULT" may break a change off half way, which
// the next open replays from the undo log), the part "PATCH" then damages
// the database files, and the requests run again (or those of the part
// "AFTER"). With the input's first byte odd the stations share the database
// through NetWare (the sharing areas of the dialog file).
//
// Checked: the service answers every request; a request answered 10010
// (damaged database) has not made any database file longer.
#include <cstdio>
#include <cstdlib>

#include "filing_harness.h"

namespace {

std::vector<qvfuzz::NamedFile> gFiles;
std::string gPatch, gAfter, gFault;

int Body(const plat::Args&) {
  using namespace qvfuzz;
  const bool net = !gFiles[0].bytes.empty() && (gFiles[0].bytes[0] & 1);
  plat::SetOrderingSyncs(false);
  plat::SetNetWareDir(net ? Drive() + "/NW" : "");
  qvfile::ServiceStart(net);
  if (const filing::FilerApi* db = filing::Filer()) db->InitNetFiler();
  std::vector<std::string> first = Requests(gFiles[0].bytes);
  if (gFault.size() >= 2) {
    static const plat::FileOp kOps[] = {plat::FileOp::Write, plat::FileOp::Commit, plat::FileOp::Close,
                                        plat::FileOp::Seek,  plat::FileOp::Read,   plat::FileOp::Rename};
    plat::FileOp op = kOps[static_cast<uint8_t>(gFault[0]) % 6];
    plat::FailNthCall(op, 1 + static_cast<uint8_t>(gFault[1]), op == plat::FileOp::Write ? 101 : 5,
                      gFault.size() > 2 ? static_cast<uint8_t>(gFault[2]) % 64 : 0);
  }
  for (const std::string& r : first) Serve(r);
  plat::ClearFileFaults();
  Patch(gPatch);
  for (const std::string& r : gAfter.empty() ? first : Requests(gAfter)) {
    auto before = DatabaseSizes();
    uint16_t status = Serve(r);
    if (std::getenv("QV_FUZZ_TRACE"))
      std::fprintf(stderr, "request %c: status %u\n", r.size() > 2 ? r[2] : '?', status);
    if (status == 10010) {
      for (auto& [name, size] : DatabaseSizes())
        if (before.count(name) && size > before[name])
          Fail(name + " grew from " + std::to_string(before[name]) + " to " + std::to_string(size) +
               " in a request answered 10010");
    }
  }
  Serve("V\rQ\rC:\\DOCS\\\r\r");
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  filer::RegisterFiler();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvfuzz;
  FreshDrive();
  gFiles = Files(data, size, 16);
  gPatch.clear(), gAfter.clear(), gFault.clear();
  std::vector<NamedFile> put;
  for (auto& f : gFiles) {
    if (f.name == "PATCH")
      gPatch = f.bytes;
    else if (f.name == "AFTER")
      gAfter = f.bytes;
    else if (f.name == "FAULT")
      gFault = f.bytes;
    else
      put.push_back(f);
  }
  put[0].name = "REQUESTS";
  for (auto& f : put) Put(f.name, f.bytes);
  Put("DOCS/.keep", "");
  Put("QV/.keep", "");
  Put("NW/.keep", "");
  Run(Body, {});
  plat::ClearFileFaults();
  plat::SetNetWareDir("");
  return 0;
}
