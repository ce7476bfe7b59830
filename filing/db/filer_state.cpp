// The filing database's module state, its settings and the database name.
#include <array>

#include "filing/filer.h"
#include "platform/country.h"

namespace filer {

namespace {

std::array<uint8_t, 256> BuildCaseTable() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    // The two ranges are treated differently: 97 ("a") becomes 65 ("A"), while 225 becomes 97 and
    // stays lower-case, since the folding is not applied after the subtraction.
    if (i <= 154) {
      t[i] = static_cast<uint8_t>((i >= 'a' && i <= 'z') ? i - 'a' + 'A' : i);
    } else {
      t[i] = static_cast<uint8_t>(i - 128);
    }
  }
  return t;
}

const std::array<uint8_t, 256> kBuiltInTable = BuildCaseTable();

}  // namespace

// Entry i describes key number i + 1, so the order must follow the key constants: index 6, {8, 0},
// is kDocName, the one used key that refuses duplicates. OpenDataBase passes the table only when
// it makes a database.
const isam::KeySpec kEntryKeys[isam::kMaxKeys] = {
    {30, 1}, {8, 1}, {20, 1}, {12, 1}, {10, 1}, {16, 1}, {8, 0}, {20, 1}, {0, 0}, {0, 0},
};

// Built at the first call and kept to the end of the program, so references to it stay valid.
FilerState& FL() {
  static FilerState s;
  return s;
}

isam::Isam& Engine() { return FL().Engine; }

void FilerInit() {
  FilerState& s = FL();
  s.ProgramDir = PStr();
  s.DataBaseDir = PStr();
  s.LanguageLetter = 'H';
  s.NetworkWanted = false;
  s.Resident = false;
  s.FilerReady = false;
  // The block is forgotten here, not closed: an open database has to be closed before FilerInit
  // runs.
  s.DataBase = nullptr;
  s.DataBaseOpen = false;
  s.RequestOK = true;
  s.KeepMemory = kDefaultKeepMemory;
  s.LogEnabled = true;
  s.LogClassFilter = true;
  s.RetryCount = 0;
  for (ResultName& r : s.ResultList) r = ResultName{};
  s.ResultCount = 0;
  s.Request = filing::FilerRequest{};
  s.ScanError = 0;
  s.LogDosError = 0;
  s.CaseTable = nullptr;
}

void ReadDateFormat() { FL().DateFormat = plat::CountryDateFormat(); }

// Characters past kDirMax are dropped without an error. Names are appended directly, so the
// directory must bring its own final separator.
static void SetDir(PStr& to, const PStr& dir) {
  to = dir;
  if (to.Length() > kDirMax) to.SetLength(kDirMax);
}

void SetProgramDir(const PStr& dir) { SetDir(FL().ProgramDir, dir); }
const PStr& ProgramDir() { return FL().ProgramDir; }
void SetDataBaseDir(const PStr& dir) { SetDir(FL().DataBaseDir, dir); }
const PStr& DataBaseDir() { return FL().DataBaseDir; }
void SetLanguageLetter(unsigned char letter) { FL().LanguageLetter = letter; }
unsigned char LanguageLetter() { return FL().LanguageLetter; }

void SetCaseTable(const uint8_t* table) { FL().CaseTable = table; }
const uint8_t* CaseTable() { return FL().CaseTable ? FL().CaseTable : kBuiltInTable.data(); }
const uint8_t* BuiltInCaseTable() { return kBuiltInTable.data(); }

void SetRequest(const filing::FilerRequest& request) { FL().Request = request; }

void NormaliseDate(PStr& date, bool isEnd) { NormaliseDate(date, isEnd, FL().DateFormat); }

void ReadSummary(plat::TextFile& doc, EntryRecord& rec, unsigned char letter) {
  ReadSummary(doc, rec, letter, CaseTable(), FL().DateFormat);
}

// At most 67 + 7 = 74 characters with a directory set through SetDir, well within the limit.
// OpenDataBase reads the first character as the drive: with an empty directory it is "$", which
// sorts below "F" and means single-user.
PStr DataBaseName() {
  PStr name = FL().DataBaseDir;
  name.Add('$');
  name.Add(FL().LanguageLetter);
  name.Add("Filer");
  if (name.Length() > kDataBaseNameMax) name.SetLength(kDataBaseNameMax);
  return name;
}

bool ValidDocName(const PStr& name) {
  if (name.Empty() || name.Length() > kNameMax) return false;
  for (int i = 1; i <= name.Length(); ++i) {
    // PStr counts from 1. Blanks and bytes from 0x80 up pass.
    unsigned char c = name.At(i);
    if (c < 0x20 || c == 0x7F) return false;
    switch (c) {
      case '\\':
      case '/':
      case ':':
      case '.':
      case '*':
      case '?':
        return false;
      default:
        break;
    }
  }
  return true;
}

// Lower-case letters are refused, not folded: with "v" OpenDataBase ends in kNotFound and AddFile
// returns without filing.
bool ValidLanguageLetter(unsigned char letter) { return letter >= 'A' && letter <= 'Z'; }

}  // namespace filer
