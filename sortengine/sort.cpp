// Sort: plan, disk check, set-up (RunSort), input, end of input, output and
// clean-up; SortRelease and SortReturn; the module's settings and its exit
// handler.
#include <algorithm>
#include <cstring>

#include "engine.h"
#include "platform/memory.h"
#include "platform/runner.h"

namespace sortengine {
namespace {

// Runs a sort from its memory plan to clean-up, with all state in the engine struct. SortRelease
// copies records into slots reached through a table of references; the sort moves the references,
// not the records, and a full table goes out as a run. After input, the records are either
// returned straight from the table, or the rest becomes the last run and the merge supplies
// SortReturn. The accepting and returning flags limit each call to its phase, and a pending error
// in result stops both.
constexpr uint32_t kMinFreeMin = 16;

unsigned char* Get(uint32_t n) { return static_cast<unsigned char*>(plat::GetMem(n)); }

void Put(unsigned char*& p, uint32_t n) {
  plat::FreeMem(p, n);
  p = nullptr;
}

// Four bytes per reference plus 15 spare for alignment. Both sizes come from runRecs, which must
// not change between taking and freeing the blocks.
int32_t RefBlockBytes(const Engine& e) { return int32_t{e.runRecs} * 4 + 15; }
int32_t SlotBytes(const Engine& e) { return int32_t{e.runRecs} * e.recLen; }

bool GetRecordStore(Engine& e) {
  if (e.runRecs == 0) return true;
  e.refBlock = HugeGetMem(RefBlockBytes(e));
  if (e.refBlock == nullptr) return false;
  // The table starts on a 16-byte boundary of the arena.
  auto off = static_cast<uintptr_t>(static_cast<unsigned char*>(e.refBlock) - plat::HeapOrg());
  // Rounds the offset up: 20 gives 32, 32 stays 32. refBlock keeps the unrounded address, which
  // the release needs.
  e.refs = reinterpret_cast<uint32_t*>(plat::HeapOrg() + ((off + 15) & ~uintptr_t{15}));
  e.slots = HugeGetMem(SlotBytes(e));
  if (e.slots == nullptr) return false;
  // Sorting only permutes these slot numbers, so the next run can refill the table without
  // resetting them.
  for (uint32_t i = 0; i < e.runRecs; ++i) e.refs[i] = i;
  return true;
}

// On the merge path this runs again in CleanUp; the pointers are null by then, so the second call
// does nothing.
void FreeRecordStore(Engine& e) {
  HugeFreeMem(e.slots, SlotBytes(e));
  HugeFreeMem(e.refBlock, RefBlockBytes(e));
  e.refs = nullptr;
}

void NormaliseTempDir(Engine& e, std::string_view dir) {
  e.tempDir.assign(dir.substr(0, 79));
  // "X:" becomes "X:\", the drive's root.
  if (!e.tempDir.empty() && e.tempDir.back() != '\\' && e.tempDir.back() != '/') e.tempDir += '\\';
}

// Set-up after a passed disk check. False (result 1) when an allocation failed.
bool RunSort(Engine& e, int32_t n, std::string_view tempDir) {
  e.result = kSortOK;
  unsigned char* frame = nullptr;
  e.emsInUse = e.plan.emsUsable && EmsPageFrame(&frame);
  if (e.emsInUse) {
    e.frame = frame;
    for (int p = 0; p < plat::kEmsPhysicalPages; ++p)
      e.phys[static_cast<std::size_t>(p)] = frame + p * plat::kEmsPageSize;
    e.emsCount = 0;
    if ((e.emsBlock = Get(kEmsRunTableBytes)) == nullptr) return false;
  }
  NormaliseTempDir(e, tempDir);
  e.recordLimit = n;
  e.runRecs = e.plan.runRecs;
  e.outBufSize = static_cast<uint16_t>((e.plan.outBuf / e.recLen) * e.recLen);
  e.inBufSize = static_cast<uint16_t>(((e.plan.mergeIn / kMergeOrder) / e.recLen) * e.recLen);
  e.released = e.toReturn = 0;
  e.runs = e.tableCount = 0;
  e.first = 1;
  e.finished = e.groupOpen = false;
  e.seed = 1;
  if ((e.pivot = Get(e.recLen)) == nullptr || (e.readAhead = Get(e.recLen)) == nullptr) return false;
  if (e.outBufSize != 0 && (e.outBuf = Get(e.outBufSize)) == nullptr) return false;
  if ((e.channelTable = Get(kChannelTableBytes)) == nullptr) return false;
  return GetRecordStore(e);
}

// Sorts the table and writes it as the next run (planned as a full run).
void WriteRun(Engine& e, uint16_t count) {
  QuickSortRun(1, count);
  // After run 65535 the cast wraps to 0, which CreateRun refuses as a disk error.
  CreateRun(static_cast<uint16_t>(e.runs + 1), int64_t{e.runRecs} * e.recLen);
  ++e.runs;
  for (uint32_t i = 1; i <= count && e.result == kSortOK; ++i) PutRunRecord(SlotOf(e, i));
  CloseRun();
}

void ReleaseEmsRuns(Engine& e) {
  for (int i = 0; i < e.emsCount; ++i) EmsFreeHandle(EmsRunAt(e, i).handle);
  e.emsCount = 0;
}

// Releases in the reverse order of taking, so the arena is whole again.
void CleanUp(Engine& e) {
  CloseChannels();
  if (e.merging) MergeBuffersFree();
  FreeRecordStore(e);
  Put(e.channelTable, kChannelTableBytes);
  Put(e.outBuf, e.outBufSize);
  Put(e.readAhead, e.recLen);
  Put(e.pivot, e.recLen);
  if (e.emsBlock != nullptr) {
    // The handles are read from the table in emsBlock, so they are released before the block is.
    ReleaseEmsRuns(e);
    Put(e.emsBlock, kEmsRunTableBytes);
  }
  e.emsInUse = false;
  plat::SetFreeMin(e.savedFreeMin);
  e.recordLimit = kNoRecordLimit;
  e.accepting = e.returning = e.running = false;
}

}  // namespace

Engine gEngine;

uint8_t Sort(int32_t n, uint16_t recLen, std::string_view tempDir, SortInProc inProc, SortLessProc less,
             SortOutProc outProc) {
  Engine& e = E();
  if (e.running || recLen == 0 || inProc == nullptr || less == nullptr || outProc == nullptr) return kSortNoMemory;
  if (n < 0) n = 0;
  e.savedFreeMin = plat::FreeMin();
  plat::SetFreeMin(std::max(e.savedFreeMin, kMinFreeMin));
  e.recLen = recLen;
  e.plan = PlanSort(n, recLen);
  if (e.plan.result != kSortOK) {
    plat::SetFreeMin(e.savedFreeMin);
    return e.plan.result;
  }
  if (!CheckDiskSpace(e.plan, tempDir)) {
    plat::SetFreeMin(e.savedFreeMin);
    return kSortDiskSpace;
  }
  e.running = true;
  e.inProc = inProc;
  e.less = less;
  e.outProc = outProc;
  bool outputBegun = false;
  if (!RunSort(e, n, tempDir)) {
    e.result = kSortNoMemory;
  } else {
    e.accepting = true;
    inProc();
    e.accepting = false;
    e.inMemory = e.released <= e.runRecs;
    if (e.result == kSortOK && e.released > 0) {
      if (e.inMemory) {
        QuickSortRun(1, e.tableCount);
      } else {
        WriteRun(e, e.tableCount);
        FreeRecordStore(e);
        if (e.result == kSortOK && !MergeBuffersGet()) e.result = kSortNoMemory;
      }
      if (e.result == kSortOK) {
        e.toReturn = e.released;
        e.returning = outputBegun = true;
        outProc();
        e.returning = false;
      }
    }
  }
  CleanUp(e);  // a refused release of expanded memory sets 4 here
  // A sort that failed before its output began leaves nothing a caller could
  // use: its runs go with it. After a failed merge the runs not yet merged stay.
  if (e.result != kSortOK && !outputBegun) EraseRunsMade();
  return e.result;
}

bool SortRelease(const void* rec) {
  Engine& e = E();
  if (!e.accepting || e.result != kSortOK || e.released >= e.recordLimit) return false;
  if (e.tableCount >= e.runRecs) {
    WriteRun(e, e.runRecs);
    e.tableCount = 0;  // the record is taken even when writing the run failed:
                       // the error refuses the next one
  }
  ++e.tableCount;
  std::memcpy(SlotOf(e, e.tableCount), rec, e.recLen);
  ++e.released;
  return true;
}

bool SortReturn(void* rec) {
  Engine& e = E();
  if (!e.returning || e.result != kSortOK) return false;
  if (e.inMemory) {
    if (e.toReturn <= 0) return false;
    // Entries count from 1: with 5 released, toReturn 5 picks entry 1 and toReturn 1 picks entry
    // 5.
    std::memcpy(rec, SlotOf(e, static_cast<uint32_t>(e.released - e.toReturn + 1)), e.recLen);
    --e.toReturn;
    return true;
  }
  bool got = MergeReturn(static_cast<unsigned char*>(rec));
  if (got) --e.toReturn;
  // The last record is already copied to the caller, so the buffers can go while the output
  // routine still runs. Clearing merging keeps CleanUp from freeing them again.
  if (e.finished && e.merging) MergeBuffersFree();
  return got;
}

bool UseEms() { return E().useEms; }
void SetUseEms(bool on) { E().useEms = on; }
int32_t MaxHeap() { return E().maxHeap; }
// PlanSort reads this cap when a sort starts, so a change made during a sort counts from the next
// one.
void SetMaxHeap(int32_t bytes) { E().maxHeap = bytes; }
int32_t RecordLimit() { return E().recordLimit; }

void SortEngineExit() {
  Engine& e = E();
  if (e.exitId >= 0) {
    plat::RemoveExitProc(e.exitId);
    e.exitId = -1;
  }
  CloseChannels();
  // A run cut short by a stop signal leaves no work file behind; after any
  // other end they stay, as a failed merge leaves them.
  if (plat::StopRequested()) EraseRunsMade();
  if (e.emsBlock != nullptr) ReleaseEmsRuns(e);
  e.accepting = e.returning = e.running = false;
}

void SortEngineInit() {
  Engine& e = E();
  // The reset below loses the old id, so the earlier handler is removed first.
  if (e.exitId >= 0) plat::RemoveExitProc(e.exitId);
  e = Engine{};
  e.exitId = plat::AddExitProc([] { SortEngineExit(); });
}

}  // namespace sortengine
