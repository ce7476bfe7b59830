// The retrieve request: one index walked by the first criterion, the other
// criteria tested on each entry found, the names written to "$$$out.dat".
#include <cstring>

#include "filing/filer.h"
#include "filing/netisam.h"

namespace filer {

namespace {

bool BeginsWith(const PStr& field, const PStr& prefix) {
  if (prefix.Length() > field.Length()) return false;
  return std::memcmp(field.s, prefix.s, prefix.Length()) == 0;
}

bool ListFull() { return FL().ResultCount >= kMaxResults; }

// The end of one scan: a fatal error (class 4) is kept for the status word.
void EndScan() {
  FilerState& s = FL();
  if (isam::ErrorClass(s.Engine) == 4 && s.ScanError == 0) s.ScanError = s.Engine.LastError;
}

// Reads the entry found and lists it when the filter takes it.
bool TakeEntry(int32_t r) {
  FilerState& s = FL();
  EntryRecord rec;
  if (!isam::GetNetRec(s.Engine, s.DataBase, r, rec.b, sizeof rec.b)) return false;
  if (RecordMatches(rec)) AddResultName(GetText(rec, entry::DocName));
  return true;
}

// Every entry of the key whose key begins with the value.
void PrefixScan(int k, const PStr& value) {
  FilerState& s = FL();
  isam::Isam& e = s.Engine;
  PStr found = Copy(value, 1, isam::kMaxKeyLength);
  const PStr prefix = found;
  int32_t r = 0;
  bool ok = isam::SearchNetKey(e, s.DataBase, k, &r, found);
  while (ok && BeginsWith(found, prefix) && !ListFull()) {
    if (!TakeEntry(r)) break;
    ok = isam::NextNetKey(e, s.DataBase, k, &r, found);
  }
  EndScan();
}

// Every entry whose Date1 key lies from FromDate to ToDate.
void DateScan() {
  FilerState& s = FL();
  isam::Isam& e = s.Engine;
  PStr found = s.Request.FromDate;
  int32_t r = 0;
  bool ok = isam::SearchNetKey(e, s.DataBase, key::kDate1, &r, found);
  while (ok && !(found.View() > s.Request.ToDate.View()) && !ListFull()) {
    if (!TakeEntry(r)) break;
    ok = isam::NextNetKey(e, s.DataBase, key::kDate1, &r, found);
  }
  EndScan();
}

// Every filed name in key order, without reading the entries.
void AllFiles() {
  FilerState& s = FL();
  isam::Isam& e = s.Engine;
  PStr found;
  int32_t r = 0;
  bool ok = isam::SearchNetKey(e, s.DataBase, key::kDocName, &r, found);
  WriteErrorLog("in AllFiles after SearchNetKey");
  while (ok && !ListFull()) {
    AddResultName(found);
    ok = isam::NextNetKey(e, s.DataBase, key::kDocName, &r, found);
  }
  EndScan();
}

// A prefix scan for every word of the list.
void WordScans(int k, const PStr& list) {
  PStr word;
  int position = 1;
  while (NextListWord(list, position, word) && FL().ScanError == 0 && !ListFull()) PrefixScan(k, word);
}

// The engine number of a failed DOS call on the result file.
int16_t ResultFileError(int dosError, bool create) {
  if (create && dosError == 3) return isam::err::kCreatePath;
  if (dosError == 4) return isam::err::kTooManyFiles;
  if (!create && dosError == 101) return isam::err::kShortWrite;
  return isam::err::kDos;
}

void ResultFileFailed(int dosError, bool create) {
  FilerState& s = FL();
  isam::SetError(s.Engine, ResultFileError(dosError, create));
  WriteFileErrorLog("in Retrieve_F at $$$out.dat");
  s.RequestOK = false;
}

}  // namespace

bool WordsMatch(const PStr& words, const PStr& field) {
  PStr w, v;
  int i = 1;
  while (NextListWord(words, i, w)) {
    int j = 1;
    while (NextListWord(field, j, v))
      if (BeginsWith(v, w)) return true;
  }
  return false;
}

bool RecordMatches(const EntryRecord& rec) {
  const filing::FilerRequest& q = FL().Request;
  if (!BeginsWith(GetText(rec, entry::Sum3), q.Sum3Prefix)) return false;
  if (!BeginsWith(GetText(rec, entry::Sum4), q.Sum4Prefix)) return false;
  if (!BeginsWith(GetText(rec, entry::Sum6), q.Sum6Prefix)) return false;
  if (!BeginsWith(GetText(rec, entry::Sum5), q.Sum5Prefix)) return false;
  if (!q.Sum7Words.Empty() && !WordsMatch(q.Sum7Words, GetText(rec, entry::Sum7))) return false;
  PStr date1 = GetText(rec, entry::Date1);
  return !(date1.View() < q.FromDate.View()) && !(date1.View() > q.ToDate.View());
}

void AddResultName(const PStr& name) {
  FilerState& s = FL();
  if (s.ResultCount >= kMaxResults) return;
  PStr n = Copy(name, 1, kNameMax);
  for (int i = 0; i < s.ResultCount; ++i) {
    const ResultName& have = s.ResultList[i];
    if (have.len == n.Length() && std::memcmp(have.s, n.s, have.len) == 0) return;
  }
  ResultName& add = s.ResultList[s.ResultCount++];
  add.len = static_cast<uint8_t>(n.Length());
  std::memcpy(add.s, n.s, add.len);
}

void ClearResultFile() {
  FilerState& s = FL();
  s.ResultCount = 0;
  PStr outName = s.ProgramDir;
  outName.Add("$$$out.dat");
  plat::TextFile out;
  if (plat::TextRewrite(out, outName.View(), true) == 0) plat::TextClose(out);
}

void Retrieve_F() {
  FilerState& s = FL();
  s.ResultCount = 0;
  s.ScanError = 0;
  PStr outName = s.ProgramDir;
  outName.Add("$$$out.dat");
  plat::TextFile out;
  // Without the result file the client would read an old list or none.
  if (int rc = plat::TextRewrite(out, outName.View(), true); rc != 0) {
    ResultFileFailed(rc, true);
    return;
  }
  s.RequestOK = LockDataBase("in Retrieve_F after LockFileBlock");
  if (!s.RequestOK) {
    plat::TextClose(out);
    return;
  }

  const filing::FilerRequest& q = s.Request;
  uint8_t f = q.SearchFlags;
  namespace bit = filing::search;
  if (f & bit::kWordList) {
    WordScans(key::kWords, q.WordList);
  } else if (f & bit::kSum3) {
    PrefixScan(key::kSum3, q.Sum3Prefix);
  } else if (f & bit::kSum4) {
    PrefixScan(key::kSum4, q.Sum4Prefix);
  } else if (f & bit::kSum5) {
    PrefixScan(key::kSum5, q.Sum5Prefix);
  } else if (f & bit::kSum6) {
    PrefixScan(key::kSum6, q.Sum6Prefix);
  } else if (f & bit::kSum7) {
    WordScans(key::kSum7, q.Sum7Words);
  } else if (f & bit::kDates) {
    DateScan();
  } else {
    AllFiles();
  }
  // The scan's fatal error is kept apart: the unlock and the log that follow
  // set the engine's outcome anew.
  int16_t scanError = s.ScanError;

  UnlockDataBase("Retrieve_F after unlock");
  int rc = 0;
  for (int i = 0; i < s.ResultCount && rc == 0; ++i) {
    const ResultName& n = s.ResultList[i];
    rc = plat::TextWriteLn(out, std::string_view(reinterpret_cast<const char*>(n.s), n.len));
  }
  int closeRc = plat::TextClose(out);
  if (rc == 0) rc = closeRc;
  if (rc != 0) {
    ResultFileFailed(rc, false);
  } else if (scanError != 0) {
    isam::SetError(s.Engine, scanError);
    s.RequestOK = false;
  } else {
    s.RequestOK = true;
  }
}

}  // namespace filer
