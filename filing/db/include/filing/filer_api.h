// What the resident filing service calls of the filing database.
//
// The service reads the request lines, keeps the case table and the request
// buffer, and hands the filing work to the database through this table of
// plain function pointers: the database module fills a `FilerApi` with its
// routines and installs it with `SetFilerApi` before `QvfileMain` runs (tests
// install tables of their own the same way). Every entry of an installed table
// must be set.
//
// Without a table (the default until the database module is linked in) the
// service still answers the network query, the initialisation request (0)
// and unknown command letters (1); the update, retrieve and quit requests
// answer kNoFilingDatabase, and the first start behaves as on a machine
// without a network (single-user, "  < NoNet >").
#pragma once

#include <cstdint>

#include "docformat/pstring.h"

namespace filing {

// Status word of an update, retrieve or quit request while no filing
// database is installed. Not an engine number (its class is "other").
constexpr uint16_t kNoFilingDatabase = 9999;
// Status word of a request whose directory line does not fit 67 characters
// with its final "\" (66 without one): it is refused rather than cut.
constexpr uint16_t kDirectoryTooLong = 9998;
// Status word of a request whose client runs under another drive map
// (QV_DRIVES) than the service: its names would be resolved elsewhere.
constexpr uint16_t kDriveMapDiffers = 9997;

// Bits of `SearchFlags`: a criterion of the retrieve request is set.
namespace search {
constexpr uint8_t kDates = 0x01;     // first or last date
constexpr uint8_t kSum3 = 0x02;      // prefix of summary field 3
constexpr uint8_t kSum4 = 0x04;      // prefix of summary field 4
constexpr uint8_t kSum5 = 0x08;      // prefix of summary field 5
constexpr uint8_t kSum6 = 0x10;      // prefix of summary field 6
constexpr uint8_t kSum7 = 0x20;      // words for summary field 7
constexpr uint8_t kWordList = 0x40;  // the word list (with the extra words)
}  // namespace search

// The values of request lines 4 to 14 as the service hands them over: every
// text translated through the case table, without trailing blanks and zero
// bytes, cut to its width; the dates already turned into date keys.
struct FilerRequest {
  PStr DeleteName;  // line 4, 8
  PStr AddName;     // line 5, 8
  PStr FromDate;    // line 6, date key of the first date
  PStr ToDate;      // line 7, date key of the last date
  PStr WordList;    // line 13, a blank and line 8, cut to 61
  PStr Sum3Prefix;  // line 9, 12
  PStr Sum4Prefix;  // line 10, 20
  PStr Sum6Prefix;  // line 11, 10
  PStr Sum7Words;   // line 12, 16
  PStr Sum5Prefix;  // line 14, 20
  uint8_t SearchFlags = 0;
};

struct FilerApi {
  // Module starts, in the service's order: engine, date format, filing state.
  void (*NetIsamInit)();
  void (*ReadDateFormat)();
  void (*FilerInit)();
  // Settings the service makes.
  void (*SetNetworkWanted)(bool on);
  void (*SetResident)(bool on);  // true: no more screen output
  void (*SetProgramDir)(const PStr& dir);
  void (*SetDataBaseDir)(const PStr& dir);
  void (*SetLanguageLetter)(unsigned char letter);
  void (*SetRequest)(const FilerRequest& request);  // before each update or retrieve
  // Date routines the service applies to the request's dates.
  void (*ReverseHebrewDate)(PStr& date, unsigned char letter);
  void (*NormaliseDate)(PStr& date, bool isEnd);
  // Filing steps; each leaves RequestOK and LastError.
  void (*InitNetFiler)();
  void (*CleanUp)();
  void (*OpenDataBase)();
  void (*CloseDataBase)();
  void (*Update_F)();
  void (*Retrieve_F)();
  // Writes the result file "$$$out.dat" in the program directory anew and
  // empty: a retrieve that is refused before its search leaves no old list.
  void (*ClearResult)();
  bool (*RequestOK)();
  int (*LastError)();
};

// Installs the filing database (null: none). False, and nothing installed,
// when an entry of the table is missing.
bool SetFilerApi(const FilerApi* api);
// The installed table, or null.
const FilerApi* Filer();

}  // namespace filing
