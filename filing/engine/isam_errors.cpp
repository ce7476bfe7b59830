// Engine outcome: clearing, setting and classifying the error number.
#include "filing/isam.h"

namespace isam {

namespace {

struct Range {
  int lo, hi;
};

bool InAny(int n, const Range* r, int count) {
  for (int i = 0; i < count; ++i)
    if (n >= r[i].lo && n <= r[i].hi) return true;
  return false;
}

// The classes are tested in this order; the first that fits holds.
constexpr Range kNotFound[] = {{9900, 9900}, {9903, 9903}, {10200, 10299}, {10410, 10410}, {10413, 10413}};
constexpr Range kTemporary[] = {{10110, 10110}, {10330, 10330}, {10332, 10332}, {10335, 10335},
                                {10355, 10355}, {10359, 10374}, {10380, 10389}, {10397, 10397}};
constexpr Range kUndone[] = {{10001, 10009}};
constexpr Range kFatal[] = {{9901, 9902},   {9904, 9910},   {10000, 10000}, {10010, 10199}, {10300, 10310},
                            {10315, 10315}, {10320, 10322}, {10340, 10342}, {10345, 10345}, {10356, 10357},
                            {10375, 10379}, {10390, 10390}, {10393, 10393}, {10396, 10396}, {10398, 10398},
                            {10411, 10412}, {10420, 10420}, {10425, 10425}, {10430, 10430}};

template <std::size_t N>
bool In(int n, const Range (&r)[N]) {
  return InAny(n, r, static_cast<int>(N));
}

}  // namespace

int ErrorClassOf(int error) {
  if (error == 0) return 0;
  if (In(error, kNotFound)) return 1;
  if (In(error, kTemporary)) return 2;
  if (In(error, kUndone)) return 3;
  if (In(error, kFatal)) return 4;
  return 99;
}

int ErrorClass(const Isam& e) { return ErrorClassOf(e.LastError); }

void ClearError(Isam& e) {
  e.LastOpOK = true;
  e.LastError = 0;
  e.CriticalFlag = 0;
}

void SetError(Isam& e, int16_t error) {
  e.LastOpOK = false;
  e.LastError = error;
}

void SetDamaged(Isam& e, FileBlock* fb) {
  if (fb != nullptr) fb->Damaged = true;
  SetError(e, err::kDamaged);
}

bool IsOpenFileBlock(const Isam& e, const FileBlock* fb) {
  if (fb == nullptr) return false;
  for (const FileBlock* b : e.OpenList)
    if (b == fb) return true;
  return false;
}

bool IsNetworked(const Isam& e, const FileBlock* fb) { return fb->Net != nullptr && e.NetActive; }

bool IsCommitting(const Isam& e, const FileBlock* fb) { return fb->Net == nullptr || e.SingleUser; }

}  // namespace isam
