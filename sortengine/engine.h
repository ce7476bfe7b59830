// The sort engine's module state and the routines its source files share.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "sortengine/plan.h"
#include "sortengine/sort.h"

namespace sortengine {

constexpr int32_t kDefaultMaxHeap = 655210;
constexpr int32_t kNoRecordLimit = 2147483647;
constexpr int kMaxEmsRuns = 128;
constexpr int kMergeOrder = 5;
constexpr uint32_t kEmsRunTableBytes = 1024;  // 128 entries of 8 bytes
constexpr uint32_t kChannelTableBytes = 640;  // the five input channels' file records

// One expanded-memory run: 8 bytes, kept in the arena block of the run table.
struct EmsRun {
  uint16_t run;
  uint16_t handle;
  int32_t size;  // bytes written, set when the run is closed
};
static_assert(sizeof(EmsRun) * kMaxEmsRuns == kEmsRunTableBytes);

// Channel 0 is the run being written, 1..5 the runs of the merge group.
struct Channel {
  bool open = false;
  bool failed = false;  // creating it failed: records to it are dropped
  uint16_t run = 0;
  unsigned char* buf = nullptr;
  uint32_t bufSize = 0;  // 0: unbuffered
  uint32_t pos = 0;      // next byte in buf (reading) / bytes held (writing)
  uint32_t count = 0;    // valid bytes in buf (reading)
  bool ems = false;
  int emsEntry = -1;    // index in the expanded-memory run table
  int64_t emsPos = 0;   // byte position within the run
  int64_t emsSize = 0;  // bytes of the run (reading)
  int64_t diskPos = 0;  // bytes read of a disk run
  int64_t dropped = 0;  // bytes of a disk run given back to the host
  plat::File file;
};

struct MergeEntry {
  int index = 0;                       // channel (1..5) of the run
  const unsigned char* rec = nullptr;  // current record: in the channel's buffer, or the entry's own
};

struct Engine {
  // Settings.
  bool useEms = true;
  int32_t maxHeap = kDefaultMaxHeap;
  int32_t recordLimit = kNoRecordLimit;
  int exitId = -1;

  // One sort.
  bool running = false;
  bool accepting = false;  // input phase: SortRelease takes records
  bool returning = false;  // output phase: SortReturn gives records
  uint8_t result = 0;
  uint16_t recLen = 0;
  uint16_t runRecs = 0;
  uint16_t outBufSize = 0;
  uint16_t inBufSize = 0;
  std::string tempDir;
  SortInProc inProc = nullptr;
  SortLessProc less = nullptr;
  SortOutProc outProc = nullptr;
  int32_t released = 0;
  int32_t toReturn = 0;
  uint16_t runs = 0;
  uint16_t tableCount = 0;
  bool inMemory = false;
  uint32_t savedFreeMin = 0;
  uint32_t seed = 1;

  // Memory, all from the heap arena.
  SortPlan plan;
  unsigned char* pivot = nullptr;
  unsigned char* readAhead = nullptr;  // taken as planned; the merge reads records in place
  unsigned char* outBuf = nullptr;
  unsigned char* channelTable = nullptr;
  void* refBlock = nullptr;  // the reference table's block (16 bytes more, for its alignment)
  uint32_t* refs = nullptr;  // RunRecs slot indices; entry i is refs[i - 1]
  void* slots = nullptr;     // RunRecs x RecLen bytes
  std::array<unsigned char*, kMergeOrder + 1> inBufs{};
  std::array<unsigned char*, kMergeOrder + 1> entryBufs{};

  std::array<Channel, kMergeOrder + 1> ch;
  // Runs whose work file this sort created and has not erased: what the exit
  // chain erases when a stop signal ends the program.
  std::vector<uint16_t> diskRuns;

  // Merge.
  bool merging = false;  // merge buffers held
  bool groupOpen = false;
  bool groupFinal = false;
  bool finished = false;
  uint16_t first = 1;
  int groupCount = 0;  // runs in the group
  int heapSize = 0;    // entries still holding a record
  std::array<MergeEntry, kMergeOrder + 1> entries{};

  // Expanded memory.
  bool emsInUse = false;
  unsigned char* frame = nullptr;
  std::array<unsigned char*, 4> phys{};
  // The run table's arena block: kMaxEmsRuns entries of 8 bytes at whatever
  // byte the arena gave it, read and written through EmsRunAt/SetEmsRunAt.
  unsigned char* emsBlock = nullptr;
  int emsCount = 0;
};

// The one engine of the program (defined in sort.cpp; SortEngineInit resets it).
extern Engine gEngine;
inline Engine& E() { return gEngine; }

// Entry i (0-based) of the expanded-memory run table, copied out of or into
// its block: an arena block may start at any byte.
inline EmsRun EmsRunAt(const Engine& e, int i) {
  EmsRun r;
  std::memcpy(&r, e.emsBlock + static_cast<std::size_t>(i) * sizeof(EmsRun), sizeof r);
  return r;
}
inline void SetEmsRunAt(Engine& e, int i, const EmsRun& r) {
  std::memcpy(e.emsBlock + static_cast<std::size_t>(i) * sizeof(EmsRun), &r, sizeof r);
}

inline unsigned char* SlotOf(const Engine& e, uint32_t entry) {
  return static_cast<unsigned char*>(e.slots) + std::size_t{e.refs[entry - 1]} * e.recLen;
}

// Expanded-memory primitives: a refusal sets result 4 where the engine says so.
bool EmsPresent();
uint16_t EmsFreePages();  // a refused call counts as none
bool EmsPageFrame(unsigned char** frame);
bool EmsAllocate(uint16_t pages, uint16_t* handle);
bool EmsMapPage(uint16_t handle, uint16_t logical, uint8_t physical);
bool EmsFreeHandle(uint16_t handle);
// Moves count bytes between buf and byte position pos of the run under handle.
bool EmsTransfer(uint16_t handle, int64_t pos, unsigned char* buf, uint32_t count, bool toEms);

// Runs and channels.
void CreateRun(uint16_t run, int64_t plannedSize);
void PutRunRecord(const unsigned char* rec);
void CloseRun();
std::string RunFileName(uint16_t run);
int FindEmsRun(uint16_t run);
bool OpenRun(int k, uint16_t run, int64_t* size);
bool GetRunRecord(int k, unsigned char* rec);
// The next record of channel k in place (in its buffer, valid until the next
// call for k), or read into spare when the channel is unbuffered; nullptr when
// the run is exhausted or a read failed.
const unsigned char* NextRunRecord(int k, unsigned char* spare);
void EraseRuns(uint16_t firstRun, int count);  // closes and erases the group's disk runs
void EraseRunsMade();                          // closes the channels and erases every work file still on disk
void CloseChannels();

// Sorting and merging.
void QuickSortRun(uint16_t lo, uint16_t hi);
bool MergeBuffersGet();
void MergeBuffersFree();
bool MergeReturn(unsigned char* rec);

}  // namespace sortengine
