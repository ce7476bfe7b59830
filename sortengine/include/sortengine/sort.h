// External sort engine: fixed-length records, a known count, three caller
// routines.
//
// The caller hands `Sort` the number of records N, the record length, the
// directory of the work files and three routines:
//   - the input routine calls `SortRelease` once per record and returns (it may
//     end early);
//   - the comparison routine gets two records and says whether the first sorts
//     strictly before the second (equal records come back in no set order);
//   - the output routine calls `SortReturn` until it returns false.
// Both routines run inside `Sort`: it plans the memory, checks the disk, calls
// the input routine once and, when at least one record was released and no
// error is pending, the output routine once.
//
// Records that fit the memory budget are sorted in memory. Otherwise the
// engine sorts runs of `RunRecs` records, writes each to expanded memory (while
// it has room, at most 128 runs) or to a work file "STEMP" + run number in the
// work directory, and merges the runs five at a time. A work file is erased as
// soon as its group has been merged; after a failed merge the runs not yet
// merged and the run being written stay on disk. The engine prints nothing.
//
// One sort at a time; all state lives in one module struct that
// `SortEngineInit` resets.
#pragma once

#include <cstdint>
#include <string_view>

namespace sortengine {

// Result codes of Sort. When several errors occur the last one set is returned.
constexpr uint8_t kSortOK = 0;
constexpr uint8_t kSortNoMemory = 1;   // budget after the reserves not positive, or an allocation failed
constexpr uint8_t kSortDiskIO = 2;     // create, open, read, write, short write or close of a work file
constexpr uint8_t kSortDiskSpace = 3;  // not enough free disk space for the merge (input never called)
constexpr uint8_t kSortEmsError = 4;   // expanded-memory allocation, mapping or release refused

// The caller's routines (plain functions: the callers keep their state in
// their own module struct).
using SortInProc = void (*)();                                // calls SortRelease per record
using SortLessProc = bool (*)(const void* a, const void* b);  // a strictly before b
using SortOutProc = void (*)();                               // calls SortReturn until false

// Sorts n records of recLen bytes (recLen >= 1). tempDir: the directory of the
// work files, "" for the current directory (a '\' is appended when missing);
// the free-space check uses its drive letter when it starts "X:", else the
// current drive. Returns one of the result codes above; 1 also when recLen is
// 0, a routine is missing, or a sort is already running (one sort at a time).
// A sort that fails before its output begins erases the work files it made;
// after a failed merge the runs not yet merged stay on disk.
uint8_t Sort(int32_t n, uint16_t recLen, std::string_view tempDir, SortInProc inProc, SortLessProc less,
             SortOutProc outProc);

// Copies recLen bytes from rec into the sort. False (nothing stored) when no
// sort is running, an error is pending, or RecordLimit (n of the running sort)
// records were already released.
bool SortRelease(const void* rec);

// Copies the next record in sorted order into rec (recLen bytes). False when
// all records were returned, an error is pending, or no sort is running.
bool SortReturn(void* rec);

// ---- Module settings (values at program start: true, 655210, 2147483647) ----
bool UseEms();
void SetUseEms(bool on);  // expanded memory may be used for runs
int32_t MaxHeap();
void SetMaxHeap(int32_t bytes);  // cap on the memory budget of a sort
int32_t RecordLimit();           // n during Sort, 2147483647 otherwise

// Program start: resets the module state and the settings and installs
// SortEngineExit in the exit chain. Program end: SortEngineExit releases every
// expanded-memory handle a cut-short sort still holds; its work files stay,
// except when a stop signal (SIGINT, SIGTERM, SIGHUP) ends the program: then
// every work file the sort created and has not erased goes.
// Both may be called more than once.
void SortEngineInit();
void SortEngineExit();

}  // namespace sortengine
