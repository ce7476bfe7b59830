// The filing database: one entry per filed document of a directory and a
// language, with eight keys over the summary of the document, and the update
// and retrieve requests of the filing service.
//
// The database of a directory and a language is the file block named
// DataBaseDir + "$" + LanguageLetter + "Filer": $VFiler.DAT, .IX and .DIA
// (English) or $HFiler.* (Hebrew) beside the documents. Its data records are
// the 243-byte entries of summary.h. Keys (length, duplicates):
//
//   key  length  dup  values
//   1    30      yes  every word of Sum12, then every word of Sum10
//   2    8       yes  Date1
//   3    20      yes  Sum4
//   4    12      yes  Sum3
//   5    10      yes  Sum6
//   6    16      yes  every word of Sum7
//   7    8       no   DocName
//   8    20      yes  Sum5
//
// Result file "$$$out.dat" in ProgramDir: one document name a line (CR LF),
// at most 120 lines, in the order found, each name once.
//
// Error log "qvfile.err" in the current directory, rewritten after a failed
// engine call (class 2 or more while LogClassFilter is set) with one line:
//   "<<< " text "-" LastError " Class " class " >>>"
// e.g. "<<< in Update_F after LockFileBlock-10330 Class 2 >>>".
#pragma once

#include <cstdint>

#include "docformat/pstring.h"
#include "filing/filer_api.h"
#include "filing/isam.h"
#include "filing/summary.h"

namespace filer {

constexpr int kDirMax = 67;  // ProgramDir, DataBaseDir
constexpr int kNameMax = 8;  // a document's base name
constexpr int kDataBaseNameMax = 128;
constexpr int kKeyCount = 8;
constexpr int kMaxResults = 120;
constexpr int kMaxRetries = 15;  // pauses of RetryIfLocked
constexpr unsigned kRetryPauseMs = 500;
constexpr int32_t kDefaultKeepMemory = 2500;

// Key numbers.
namespace key {
constexpr int kWords = 1;  // words of Sum12 and Sum10
constexpr int kDate1 = 2;
constexpr int kSum4 = 3;
constexpr int kSum3 = 4;
constexpr int kSum6 = 5;
constexpr int kSum7 = 6;  // words of Sum7
constexpr int kDocName = 7;
constexpr int kSum5 = 8;
}  // namespace key

// The key table given to MakeNetFileBlock (10 entries, the first 8 used).
extern const isam::KeySpec kEntryKeys[isam::kMaxKeys];

// A document name of the result list.
struct ResultName {
  uint8_t len = 0;
  unsigned char s[kNameMax] = {};
};

// The module state (one per program; FilerInit resets it but for the engine,
// which NetIsamInit starts, and the date format, which ReadDateFormat reads).
struct FilerState {
  PStr ProgramDir;   // where "$$$out.dat" goes
  PStr DataBaseDir;  // the documents and the database
  unsigned char LanguageLetter = 'H';
  bool NetworkWanted = false;  // start the engine for network operation
  bool Resident = false;       // the program went resident: no screen output
  bool FilerReady = false;     // InitNetFiler has run
  isam::FileBlock* DataBase = nullptr;
  bool DataBaseOpen = false;
  bool RequestOK = true;                    // outcome of the last filing step
  int32_t KeepMemory = kDefaultKeepMemory;  // heap bytes the page ring leaves free
  bool LogEnabled = true;                   // WriteErrorLog writes at all
  bool LogClassFilter = true;               // ... only errors of class 2 or more
  int16_t RetryCount = 0;                   // RetryIfLocked's counter
  uint16_t DateFormat = 0;                  // the country date format (ReadDateFormat)
  ResultName ResultList[kMaxResults];
  int16_t ResultCount = 0;
  filing::FilerRequest Request;        // the criteria and names of the request being served
  int16_t ScanError = 0;               // the fatal error that ended a retrieve's scan, 0 when none
  int16_t ChangeError = 0;             // the first failure (class 2 or more) of an update's changes, 0 when none
  int LogDosError = 0;                 // DOS error of the last failed write of "qvfile.err"
  const uint8_t* CaseTable = nullptr;  // the current Xtable; null: the built-in one
  isam::Isam Engine;                   // the keyed-file engine of this program
};
FilerState& FL();
isam::Isam& Engine();

// ---- Module starts and settings ----
// FilerReady and DataBaseOpen false, both directories empty, LanguageLetter
// "H", RetryCount 0, the built-in case table, the default settings.
void FilerInit();
// DateFormat := the date-format word of the country information.
void ReadDateFormat();
void SetProgramDir(const PStr& dir);
const PStr& ProgramDir();
void SetDataBaseDir(const PStr& dir);
const PStr& DataBaseDir();
void SetLanguageLetter(unsigned char letter);
unsigned char LanguageLetter();
// The table ReadSummary translates through (the service's case table; null:
// the built-in one). The table must stay alive while it is set.
void SetCaseTable(const uint8_t* table);
const uint8_t* CaseTable();
// The built-in case table: entry i is i for 0 to 154 with "a".."z" upper-cased,
// and i - 128 for 155 to 255.
const uint8_t* BuiltInCaseTable();
// NormaliseDate by the program's DateFormat.
void NormaliseDate(PStr& date, bool isEnd);
// ReadSummary through the current case table.
void ReadSummary(plat::TextFile& doc, EntryRecord& rec, unsigned char letter);
// The names and criteria of the request being served.
void SetRequest(const filing::FilerRequest& request);

// DataBaseDir + "$" + LanguageLetter + "Filer".
PStr DataBaseName();
// A valid DOS base name of 1 to 8 characters: no "\", "/", ":", ".", "*",
// "?" and no control character. Only such names become document paths.
bool ValidDocName(const PStr& name);
// The language letter is "A" to "Z".
bool ValidLanguageLetter(unsigned char letter);

// ---- The engine and the database ----
// Starts the engine and the page ring once (again after CleanUp); RequestOK.
void InitNetFiler();
// Closes the database, frees the page ring and leaves the network.
void CleanUp();
// Opens the database of DataBaseDir and LanguageLetter, making it when it
// does not exist; RequestOK (LastError holds the failure). A database that
// exists but cannot be opened is never made anew.
void OpenDataBase();
void CloseDataBase();

// True when the last engine call met another station's lock (class 2) and
// should be repeated: at most 15 times, after a pause of 500 ms each.
bool RetryIfLocked();
// Rewrites "qvfile.err" after a failed engine call (see the head of the file).
void WriteErrorLog(const PStr& text);
// The same line for a failure of the database's own files (the result file),
// written whatever the class (LogEnabled still holds).
void WriteFileErrorLog(const PStr& text);

// The change lock of an update or a retrieve, taken with RetryIfLocked;
// false when it could not be had (LastError holds why). The text is logged.
bool LockDataBase(const PStr& logText);
// Gives the change lock back. A failed unlock is tried again within the
// lock-retry budget while the block stays write-locked; when it still fails
// it is logged and the database's files are closed all the same (LastError
// then holds the unlock's error).
void UnlockDataBase(const PStr& logText);

// ---- Filing ----
// Files the document DataBaseDir + name + ".Q" + LanguageLetter + "R" (an
// entry of that name is replaced); a document that cannot be opened is not
// filed. Needs the change lock.
void AddFile(const PStr& name);
// Removes the entry of the name and every key of it. Needs the change lock.
void DeleteFile(const PStr& name);
// The update request: delete DeleteName, add AddName, under the change lock.
// RequestOK is false when the change lock could not be taken, when a change
// failed (the whole update is then undone, the database as before it) or
// when the unlock could not write the changes; LastError holds that failure.
void Update_F();
// The retrieve request: searches by the criteria under the change lock and
// writes "$$$out.dat". RequestOK is false when the result file cannot be
// made, when the change lock could not be taken or when the search ended
// with a fatal error; LastError then holds that error.
void Retrieve_F();
// The result file written anew and empty (a retrieve refused before its search).
void ClearResultFile();
// The retrieve's filter: every criterion but the word list holds for the entry.
bool RecordMatches(const EntryRecord& rec);
// One of the words of `words` begins one of the words of `field`.
bool WordsMatch(const PStr& words, const PStr& field);
// Appends a name to the result list unless it is there or the list is full.
void AddResultName(const PStr& name);

// ---- The service's table ----
// The filing database's routines for the resident service. Both are built
// with the service (filing/service/filer.cpp), which keeps the case table
// the database is started with.
const filing::FilerApi& FilerTable();
// Installs FilerTable() with filing::SetFilerApi.
bool RegisterFiler();

}  // namespace filer
