// The document utilities on any document: docstat (through a list naming
// it), doctext and the qvview pager paging through it; the document stays as
// it was and the copies stay within a bound of it.
#include "docutil/docstat.h"
#include "docutil/doctext.h"
#include "docutil/qvview.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvfuzz;
  FreshDrive();
  auto files = Files(data, size);
  const bool hebrew = size > 0 && (data[0] & 1);
  const std::string doc = hebrew ? "DOC.QHR" : "DOC.QVR";
  uintmax_t in = PutAll(files, doc);
  if (!Exists("DOCS.LST")) Put("DOCS.LST", doc + "\r\n");
  Run(DocstatMain, {"DOCS.LST", "STAT.QVR", ""}, "<ESC>");
  Run(DoctextMain, {doc, "OUT.TXT", hebrew ? "T" : "f", ""});
  Run(QvviewMain, {doc}, "<PgDnKey><DownKey><RightKey><RightKey><EndKey><UpKey><HomeKey><PgUpKey><ESC>");
  CheckUnchanged(files, {"OUT.TXT", "STAT.QVR"});
  CheckBound(in + size);
  return 0;
}
