// Outcome numbers of the keyed-file engine.
//
// Every engine operation leaves `LastOpOK` and `LastError` in the engine
// state; `LastError` is 0 after success and one of the numbers below after a
// failure. `ErrorClass` sorts a number into 0 (none), 1 (not found), 2
// (temporary: the caller may retry), 3 (a change was undone), 4 (fatal) or 99
// (any other number).
#pragma once

#include <cstdint>

namespace isam {

namespace err {
// DOS layer.
constexpr int16_t kCreatePath = 9900;    // create: path not found (or too long)
constexpr int16_t kTooManyFiles = 9901;  // create or open: too many open files
constexpr int16_t kNotFound = 9903;      // open or erase: file or path not found (or too long)
constexpr int16_t kBadHandle = 9904;     // close, seek, read, write, commit on a bad handle
constexpr int16_t kAccessCode = 9908;    // open: access code refused
// Engine.
constexpr int16_t kFewBuffers = 10000;        // fewer than 4 page buffers
constexpr int16_t kDamaged = 10010;           // in-use byte set, index file unusable, or damaged contents
constexpr int16_t kAlreadyOpen = 10011;       // open: the reference names an open file block
constexpr int16_t kRecordLength = 10020;      // make: record length below 21 (or above 65520)
constexpr int16_t kOpenDescMemory = 10030;    // open: no memory for the key descriptors
constexpr int16_t kMakeDescMemory = 10040;    // make: no memory for the key descriptors
constexpr int16_t kKeyCount = 10050;          // make: key count outside 0 to 10
constexpr int16_t kKeyLength = 10055;         // make: key length outside 1 to 30
constexpr int16_t kHeaderKeyCount = 10060;    // open: the data header's key count is outside 0 to 10
constexpr int16_t kShortRead = 10070;         // fewer bytes read than asked
constexpr int16_t kShortWrite = 10075;        // fewer bytes written than asked (disk full)
constexpr int16_t kNotOpenBlock = 10080;      // close: not an open file block
constexpr int16_t kMakeMemory = 10090;        // make: no memory for the file block or its list entry
constexpr int16_t kOpenMemory = 10100;        // open: no memory for the file block or its list entry
constexpr int16_t kNotReady = 10110;          // drive not ready
constexpr int16_t kPageSize = 10120;          // open: a key header's page size fits no key length
constexpr int16_t kKeyTooLong = 10125;        // add key: longer than the index's key length
constexpr int16_t kRecordZero = 10135;        // delete record: number 0 (or outside the records handed out)
constexpr int16_t kDos = 10140;               // any other DOS error
constexpr int16_t kNetCommit = 10150;         // commit of a networked file failed
constexpr int16_t kCloseFailed = 10160;       // close: a write or close step failed
constexpr int16_t kNextKeyNo = 10172;         // key number outside 1..KeyCount in NextKey
constexpr int16_t kFindKeyNo = 10174;         //   ... FindKey
constexpr int16_t kSearchKeyNo = 10175;       //   ... SearchKey
constexpr int16_t kAddKeyNo = 10178;          //   ... AddKey
constexpr int16_t kDeleteKeyNo = 10179;       //   ... DeleteKey
constexpr int16_t kReplay = 10180;            // the undo log cannot be replayed
constexpr int16_t kRecordBuffer = 10190;      // a record buffer smaller than the record length
constexpr int16_t kKeyNotFound = 10200;       // FindKey: key not found
constexpr int16_t kNoEntryAtOrAfter = 10210;  // SearchKey: no entry at or after the key
constexpr int16_t kEntryNotFound = 10220;     // DeleteKey: the entry is not in the index
constexpr int16_t kEntryExists = 10230;       // AddKey: the entry is already there
constexpr int16_t kEndOfIndex = 10250;        // NextKey: end of the index
constexpr int16_t kNoPosition = 10255;        // NextKey: no current position
}  // namespace err

// The class of an outcome number, by the engine's ordered tests.
int ErrorClassOf(int error);

}  // namespace isam
