// Length-prefixed strings of at most 255 bytes, as the documents, windows,
// lists and filing records hold them.
//
// Positions are 1-based. Copy, Delete and Insert never fault: out-of-range
// positions and counts are clipped the way the old runtime clipped them, and a
// result longer than 255 bytes is cut at 255. Bytes are always unsigned.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

struct PStr {
  static constexpr int kMax = 255;
  uint8_t len = 0;
  unsigned char s[kMax];

  PStr() = default;
  PStr(std::string_view v) { Assign(v); }  // NOLINT: implicit from text on purpose
  PStr(const char* v) { Assign(v); }       // NOLINT

  void Assign(std::string_view v) {
    len = static_cast<uint8_t>(std::min<std::size_t>(v.size(), kMax));
    if (len) std::memcpy(s, v.data(), len);
  }
  void Assign(const unsigned char* p, std::size_t n) {
    len = static_cast<uint8_t>(std::min<std::size_t>(n, kMax));
    if (len) std::memcpy(s, p, len);
  }
  int Length() const { return len; }
  bool Empty() const { return len == 0; }
  // Byte at 1-based position i; 0 outside 1..len.
  unsigned char At(int i) const { return (i >= 1 && i <= len) ? s[i - 1] : 0; }
  // Sets byte i (1-based) when inside 1..len; otherwise nothing.
  void Set(int i, unsigned char c) {
    if (i >= 1 && i <= len) s[i - 1] = c;
  }
  // Appends, cut at 255.
  void Add(unsigned char c) {
    if (len < kMax) s[len++] = c;
  }
  void Add(std::string_view v) {
    std::size_t n = std::min<std::size_t>(v.size(), kMax - len);
    if (n) std::memcpy(s + len, v.data(), n);
    len = static_cast<uint8_t>(len + n);
  }
  void Add(const char* v) { Add(std::string_view(v)); }
  void Add(const std::string& v) { Add(std::string_view(v)); }
  void Add(const PStr& o) { Add(o.View()); }
  // Sets the length; bytes that a longer length takes in are zero.
  void SetLength(int n) {
    n = std::clamp(n, 0, kMax);
    if (n > len) std::memset(s + len, 0, static_cast<std::size_t>(n - len));
    len = static_cast<uint8_t>(n);
  }
  std::string_view View() const { return {reinterpret_cast<const char*>(s), len}; }
  std::string Str() const { return std::string(View()); }
  bool operator==(const PStr& o) const { return View() == o.View(); }
  bool operator==(std::string_view o) const { return View() == o; }
};

inline PStr operator+(const PStr& a, const PStr& b) {
  PStr r = a;
  r.Add(b);
  return r;
}

// Copy(s, index, count): up to count bytes from 1-based index; empty when
// index is past the end; index below 1 is taken as 1.
inline PStr Copy(const PStr& s, int index, int count) {
  PStr r;
  if (index < 1) index = 1;
  if (count <= 0 || index > s.len) return r;
  int n = std::min(count, s.len - index + 1);
  r.Assign(s.s + index - 1, static_cast<std::size_t>(n));
  return r;
}

// Delete(s, index, count): removes up to count bytes from 1-based index;
// nothing when index is outside 1..len or count <= 0.
inline void Delete(PStr& s, int index, int count) {
  if (index < 1 || index > s.len || count <= 0) return;
  int n = std::min(count, s.len - index + 1);
  std::memmove(s.s + index - 1, s.s + index - 1 + n, static_cast<std::size_t>(s.len - index + 1 - n));
  s.len = static_cast<uint8_t>(s.len - n);
}

// Insert(src, s, index): inserts src before 1-based index (index past the end
// appends, below 1 prepends); the result is cut at 255.
inline void Insert(const PStr& src, PStr& s, int index) {
  if (index < 1) index = 1;
  if (index > s.len + 1) index = s.len + 1;
  PStr r = Copy(s, 1, index - 1);
  r.Add(src);
  r.Add(Copy(s, index, PStr::kMax));
  s = r;
}

// Pos(sub, s): 1-based position of the first occurrence, 0 when none (and for
// an empty sub).
inline int Pos(const PStr& sub, const PStr& s) {
  if (sub.len == 0 || sub.len > s.len) return 0;
  auto p = s.View().find(sub.View());
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}
inline int Pos(unsigned char c, const PStr& s) {
  const void* p = s.len ? std::memchr(s.s, c, s.len) : nullptr;
  return p ? static_cast<int>(static_cast<const unsigned char*>(p) - s.s) + 1 : 0;
}
