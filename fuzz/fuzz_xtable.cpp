// The case table "xtable.dat" of the program directory, read by every
// initialise request of the filing service: any bytes, then documents filed
// and searched by words through the table in force.
#include "filing_harness.h"

namespace {

std::string Doc(const std::string& sum) {
  std::string all = sum;
  all.resize(252, ' ');
  std::string r1(126, '0'), r2(126, '0'), r5 = "5135" + std::string(122, '0');
  return r1 + "\r\n" + r2 + "\r\n" + all.substr(0, 126) + "\r\n" + all.substr(126) + "\r\n" + r5 + "\r\n" +
         "100000text\r\n\r\n";
}

int Body(const plat::Args&) {
  using namespace qvfuzz;
  plat::SetOrderingSyncs(false);
  plat::SetNetWareDir("");
  qvfile::ServiceStart(false);
  if (const filing::FilerApi* db = filing::Filer()) db->InitNetFiler();
  Serve("V\rI\rC:\\QV\r\r");
  Serve(" \rY\r\r");
  Serve("V\rU\rC:\\DOCS\r \rALPHA\r\r");
  Serve("H\rU\rC:\\DOCS\r \rSHALOM\r\r");
  Serve("V\rR\rC:\\DOCS\r \r \r \rtax Audit\r \r \r \rHOLIDAY\r\r");
  Serve("H\rR\rC:\\DOCS\r \r \r \r\x80\x81\r\r");
  Serve("V\rQ\rC:\\DOCS\r\r");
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
  const std::string table(reinterpret_cast<const char*>(data), size);
  Put("QV/XTABLE.DAT", table);
  Put("DOCS/ALPHA.QVR", Doc("12/31/91report        smith       tax audit holiday"));
  Put("DOCS/SHALOM.QHR", Doc("19/13/21\x80\x81\x82 \x83\x84"));
  Run(Body, {});
  if (Get("QV/XTABLE.DAT") != table) Fail("the table was changed");
  return 0;
}
