// Filing and removing a document's entry; the update request.
#include "filing/filer.h"
#include "filing/netisam.h"

namespace filer {

namespace {

// Every word of a list field as an entry of a key (errors ignored).
void AddWordKeys(int k, int32_t r, const PStr& list) {
  FilerState& s = FL();
  PStr word;
  int position = 1;
  while (NextListWord(list, position, word)) isam::AddNetKey(s.Engine, s.DataBase, k, r, word);
}

void DeleteWordKeys(int k, int32_t r, const PStr& list) {
  FilerState& s = FL();
  PStr word;
  int position = 1;
  while (NextListWord(list, position, word)) isam::DeleteNetKey(s.Engine, s.DataBase, k, r, word);
}

}  // namespace

void AddFile(const PStr& name) {
  FilerState& s = FL();
  isam::Isam& e = s.Engine;
  // The name and the letter become parts of a path: only a DOS base name
  // and a letter file anything.
  if (!ValidDocName(name) || !ValidLanguageLetter(s.LanguageLetter)) return;
  PStr path = s.DataBaseDir;
  path.Add(name);
  path.Add(".Q");
  path.Add(s.LanguageLetter);
  path.Add('R');
  plat::TextFile doc;
  if (plat::TextReset(doc, path.View()) != 0) return;

  EntryRecord rec;
  SetText(rec, entry::DocName, name);
  int32_t r = 0;
  if (isam::FindNetKey(e, s.DataBase, key::kDocName, &r, name)) DeleteFile(name);
  ReadSummary(doc, rec, s.LanguageLetter);

  isam::AddNetRec(e, s.DataBase, &r, rec.b, sizeof rec.b);
  WriteErrorLog("in AddFile after AddNetRec");
  if (!e.LastOpOK) return;
  isam::AddNetKey(e, s.DataBase, key::kDocName, r, GetText(rec, entry::DocName));
  isam::AddNetKey(e, s.DataBase, key::kDate1, r, GetText(rec, entry::Date1));
  isam::AddNetKey(e, s.DataBase, key::kSum4, r, GetText(rec, entry::Sum4));
  isam::AddNetKey(e, s.DataBase, key::kSum3, r, GetText(rec, entry::Sum3));
  isam::AddNetKey(e, s.DataBase, key::kSum6, r, GetText(rec, entry::Sum6));
  AddWordKeys(key::kSum7, r, GetText(rec, entry::Sum7));
  isam::AddNetKey(e, s.DataBase, key::kSum5, r, GetText(rec, entry::Sum5));
  AddWordKeys(key::kWords, r, GetText(rec, entry::Sum12));
  AddWordKeys(key::kWords, r, GetText(rec, entry::Sum10));
}

void DeleteFile(const PStr& name) {
  FilerState& s = FL();
  isam::Isam& e = s.Engine;
  int32_t r = 0;
  isam::FindNetKey(e, s.DataBase, key::kDocName, &r, Copy(name, 1, kNameMax));
  WriteErrorLog("in DeleteFile after FindNetKey");
  if (!e.LastOpOK) return;
  EntryRecord rec;
  // Without the stored values the keys could not be found again: the entry
  // stays whole rather than leave keys that lead to a free record.
  if (!isam::GetNetRec(e, s.DataBase, r, rec.b, sizeof rec.b)) {
    WriteErrorLog("in DeleteFile after GetNetRec");
    return;
  }
  isam::DeleteNetRec(e, s.DataBase, r);
  isam::DeleteNetKey(e, s.DataBase, key::kDocName, r, GetText(rec, entry::DocName));
  DeleteWordKeys(key::kWords, r, GetText(rec, entry::Sum12));
  DeleteWordKeys(key::kWords, r, GetText(rec, entry::Sum10));
  isam::DeleteNetKey(e, s.DataBase, key::kDate1, r, GetText(rec, entry::Date1));
  isam::DeleteNetKey(e, s.DataBase, key::kSum4, r, GetText(rec, entry::Sum4));
  isam::DeleteNetKey(e, s.DataBase, key::kSum3, r, GetText(rec, entry::Sum3));
  isam::DeleteNetKey(e, s.DataBase, key::kSum6, r, GetText(rec, entry::Sum6));
  DeleteWordKeys(key::kSum7, r, GetText(rec, entry::Sum7));
  isam::DeleteNetKey(e, s.DataBase, key::kSum5, r, GetText(rec, entry::Sum5));
}

void Update_F() {
  FilerState& s = FL();
  s.RequestOK = LockDataBase("in Update_F after LockFileBlock");
  if (!s.RequestOK) return;
  if (!s.Request.DeleteName.Empty()) DeleteFile(s.Request.DeleteName);
  if (!s.Request.AddName.Empty()) AddFile(s.Request.AddName);
  UnlockDataBase("in Update_F after UnlockFileBlock");
}

}  // namespace filer
