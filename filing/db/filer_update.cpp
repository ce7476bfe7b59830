// Filing and removing a document's entry; the update request.
#include "filing/filer.h"
#include "filing/netisam.h"

namespace filer {

namespace {

// Keeps the first real failure of the update's engine calls: a key already
// there or not found is an outcome, anything of class 2 or more a failure.
bool Note(bool ok) {
  FilerState& s = FL();
  if (!ok && s.ChangeError == 0 && isam::ErrorClass(s.Engine) >= 2) s.ChangeError = s.Engine.LastError;
  return ok;
}

// Every word of a list field as an entry of a key (errors ignored).
void AddWordKeys(int k, int32_t r, const PStr& list) {
  FilerState& s = FL();
  PStr word;
  int position = 1;
  while (NextListWord(list, position, word)) Note(isam::AddNetKey(s.Engine, s.DataBase, k, r, word));
}

void DeleteWordKeys(int k, int32_t r, const PStr& list) {
  FilerState& s = FL();
  PStr word;
  int position = 1;
  while (NextListWord(list, position, word)) Note(isam::DeleteNetKey(s.Engine, s.DataBase, k, r, word));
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
  if (Note(isam::FindNetKey(e, s.DataBase, key::kDocName, &r, name))) DeleteFile(name);
  ReadSummary(doc, rec, s.LanguageLetter);

  Note(isam::AddNetRec(e, s.DataBase, &r, rec.b, sizeof rec.b));
  WriteErrorLog("in AddFile after AddNetRec");
  if (!e.LastOpOK) return;
  Note(isam::AddNetKey(e, s.DataBase, key::kDocName, r, GetText(rec, entry::DocName)));
  Note(isam::AddNetKey(e, s.DataBase, key::kDate1, r, GetText(rec, entry::Date1)));
  Note(isam::AddNetKey(e, s.DataBase, key::kSum4, r, GetText(rec, entry::Sum4)));
  Note(isam::AddNetKey(e, s.DataBase, key::kSum3, r, GetText(rec, entry::Sum3)));
  Note(isam::AddNetKey(e, s.DataBase, key::kSum6, r, GetText(rec, entry::Sum6)));
  AddWordKeys(key::kSum7, r, GetText(rec, entry::Sum7));
  Note(isam::AddNetKey(e, s.DataBase, key::kSum5, r, GetText(rec, entry::Sum5)));
  AddWordKeys(key::kWords, r, GetText(rec, entry::Sum12));
  AddWordKeys(key::kWords, r, GetText(rec, entry::Sum10));
}

void DeleteFile(const PStr& name) {
  FilerState& s = FL();
  isam::Isam& e = s.Engine;
  int32_t r = 0;
  Note(isam::FindNetKey(e, s.DataBase, key::kDocName, &r, Copy(name, 1, kNameMax)));
  WriteErrorLog("in DeleteFile after FindNetKey");
  if (!e.LastOpOK) return;
  EntryRecord rec;
  // Without the stored values the keys could not be found again: the entry
  // stays whole rather than leave keys that lead to a free record.
  if (!Note(isam::GetNetRec(e, s.DataBase, r, rec.b, sizeof rec.b))) {
    WriteErrorLog("in DeleteFile after GetNetRec");
    return;
  }
  Note(isam::DeleteNetRec(e, s.DataBase, r));
  Note(isam::DeleteNetKey(e, s.DataBase, key::kDocName, r, GetText(rec, entry::DocName)));
  DeleteWordKeys(key::kWords, r, GetText(rec, entry::Sum12));
  DeleteWordKeys(key::kWords, r, GetText(rec, entry::Sum10));
  Note(isam::DeleteNetKey(e, s.DataBase, key::kDate1, r, GetText(rec, entry::Date1)));
  Note(isam::DeleteNetKey(e, s.DataBase, key::kSum4, r, GetText(rec, entry::Sum4)));
  Note(isam::DeleteNetKey(e, s.DataBase, key::kSum3, r, GetText(rec, entry::Sum3)));
  Note(isam::DeleteNetKey(e, s.DataBase, key::kSum6, r, GetText(rec, entry::Sum6)));
  DeleteWordKeys(key::kSum7, r, GetText(rec, entry::Sum7));
  Note(isam::DeleteNetKey(e, s.DataBase, key::kSum5, r, GetText(rec, entry::Sum5)));
}

// An update is answered 0 only once its changes are on disk: a change that
// failed undoes the whole update (the database stays as before it) and its
// error is the answer, as is an unlock that could not write the changes.
void Update_F() {
  FilerState& s = FL();
  isam::Isam& e = s.Engine;
  s.RequestOK = LockDataBase("in Update_F after LockFileBlock");
  if (!s.RequestOK) return;
  s.ChangeError = 0;
  if (!s.Request.DeleteName.Empty()) DeleteFile(s.Request.DeleteName);
  if (!s.Request.AddName.Empty()) AddFile(s.Request.AddName);
  const int16_t changeError = s.ChangeError;
  if (changeError != 0) {
    isam::RollBackChanges(e, s.DataBase);
    isam::SetError(e, changeError);
    WriteErrorLog("in Update_F, its changes undone");
  }
  UnlockDataBase("in Update_F after UnlockFileBlock");
  if (changeError != 0) {
    isam::SetError(e, changeError);
    s.RequestOK = false;
  } else {
    s.RequestOK = e.LastOpOK;
  }
}

}  // namespace filer
