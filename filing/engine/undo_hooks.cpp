// The engine's side of the undo log: the two places where a change session
// must log before it writes call through the hooks that the sharing layer
// installs (the log lives in the dialog file, which only that layer knows).
#include <atomic>

#include "filing/isam.h"

namespace isam {

namespace {

std::atomic<bool (*)(Isam&, FileBlock*, int, int32_t)> gBeforeWrite{nullptr};
std::atomic<bool (*)(Isam&, FileBlock*, int, int32_t, int32_t)> gSlotTaken{nullptr};

}  // namespace

void SetUndoHooks(const UndoHooks& hooks) {
  gBeforeWrite.store(hooks.beforeWrite, std::memory_order_release);
  gSlotTaken.store(hooks.slotTaken, std::memory_order_release);
}

bool UndoBeforeWrite(Isam& e, FileBlock* fb, int key, int32_t slot) {
  auto* hook = gBeforeWrite.load(std::memory_order_acquire);
  return hook == nullptr || hook(e, fb, key, slot);
}

bool UndoSlotTaken(Isam& e, FileBlock* fb, int key, int32_t slot, int32_t next) {
  auto* hook = gSlotTaken.load(std::memory_order_acquire);
  return hook == nullptr || hook(e, fb, key, slot, next);
}

}  // namespace isam
