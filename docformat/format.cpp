// Fields of the document format; the byte layout is in format.h.
#include "docformat/format.h"

#include <algorithm>

namespace docformat {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The digit at s[i]: a missing character reads as '0'.
int DigitAt(std::string_view s, std::size_t i) { return i < s.size() ? HexDigitValue(s[i]) : 0; }

// Pads rec with `fill` up to `n` characters (at most 255).
void PadTo(PStr& rec, int n, unsigned char fill) {
  n = std::min(n, PStr::kMax);
  while (rec.Length() < n) rec.Add(fill);
}

// Writes text at the 0-based column, padding with '0' before it; nothing
// beyond 255 characters.
void PutText(PStr& rec, int col, std::string_view text) {
  if (col < 0) return;
  PadTo(rec, col + static_cast<int>(text.size()), '0');
  for (std::size_t i = 0; i < text.size(); ++i) rec.Set(col + 1 + static_cast<int>(i), text[i]);
}

}  // namespace

bool IsRecord5(std::string_view rec) { return rec.size() >= 2 && rec[0] == kSignature5[0] && rec[1] == kSignature5[1]; }

int HexDigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

uint8_t HexByteAt(std::string_view s, std::size_t off) {
  int hi = DigitAt(s, off), lo = DigitAt(s, off + 1);
  if (hi < 0 || lo < 0) return 0;
  return static_cast<uint8_t>(hi << 4 | lo);
}

uint16_t HexWordAt(std::string_view s, std::size_t off) {
  for (std::size_t i = 0; i < 4; ++i)
    if (DigitAt(s, off + i) < 0) return 0;
  return static_cast<uint16_t>(HexByteAt(s, off) | HexByteAt(s, off + 2) << 8);
}

std::string HexByteText(uint8_t v) { return {kHexDigits[v >> 4], kHexDigits[v & 0x0F]}; }

std::string HexWordText(uint16_t v) {
  return HexByteText(static_cast<uint8_t>(v & 0xFF)) + HexByteText(static_cast<uint8_t>(v >> 8));
}

void PutHexByte(PStr& rec, int col, uint8_t v) { PutText(rec, col, HexByteText(v)); }
void PutHexWord(PStr& rec, int col, uint16_t v) { PutText(rec, col, HexWordText(v)); }

unsigned GetField(const PStr& rec, HexField f) {
  return f.digits == 4 ? GetHexWord(rec, f.col) : GetHexByte(rec, f.col);
}

void SetField(PStr& rec, HexField f, unsigned v) {
  if (f.digits == 4)
    PutHexWord(rec, f.col, static_cast<uint16_t>(v));
  else
    PutHexByte(rec, f.col, static_cast<uint8_t>(v));
}

int LinesPerInch(const PStr& rec1) { return (GetField(rec1, rec1::kLineSpacing) >> 4) == 0x0F ? 8 : 6; }
int SpacingHalfLines(const PStr& rec1) { return static_cast<int>(GetField(rec1, rec1::kLineSpacing) & 0x0F); }

// ---- Name field ----

PStr NameField(const PStr& fileName) {
  int dot = Pos('.', fileName);
  PStr base = dot ? Copy(fileName, 1, dot - 1) : fileName;
  base.Add(std::string_view("        "));
  base = Copy(base, 1, 8);
  PStr out;
  for (int i = 1; i <= base.Length(); ++i) {
    unsigned char c = base.At(i);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    out.Add(std::string_view(HexByteText(c)));
  }
  return out;
}

void SetNameField(PStr& rec1, const PStr& fileName) { PutText(rec1, rec1::kNameCol, NameField(fileName).View()); }

std::string NameOfField(const PStr& rec1) {
  std::string name;
  for (int i = 0; i < 8; ++i) name += static_cast<char>(GetHexByte(rec1, rec1::kNameCol + 2 * i));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// ---- Ruler types ----

int RulerType(const PStr& rec1, const PStr& rec2, int column) {
  if (column < ruler::kFirstColumn || column > ruler::kLastColumn) return 0;
  if (column <= 2) {
    unsigned char c = rec1.At(rec1::kRulerCol1 + column);  // 1-based: column 124 is At(125)
    return (c >= '0' && c <= '9') ? c - '0' : 0;
  }
  int k = (column - 3) / 2;
  if (k >= rec2.Length()) return 0;
  unsigned char b = rec2.At(k + 1);
  return (column - 3) % 2 == 0 ? b >> 4 : b & 0x0F;
}

void SetRulerType(PStr& rec1, PStr& rec2, int column, int type) {
  if (column < ruler::kFirstColumn || column > ruler::kLastColumn) return;
  if (column <= 2) {
    PadTo(rec1, rec1::kRulerCol1 + column, '0');
    rec1.Set(rec1::kRulerCol1 + column, static_cast<unsigned char>('0' + std::clamp(type, 0, 9)));
    return;
  }
  int k = (column - 3) / 2;
  PadTo(rec2, k + 1, ruler::kDefaultByte);
  unsigned char b = rec2.At(k + 1);
  unsigned t = static_cast<unsigned>(type) & 0x0F;
  b = (column - 3) % 2 == 0 ? static_cast<unsigned char>((b & 0x0F) | t << 4) : static_cast<unsigned char>((b & 0xF0) | t);
  rec2.Set(k + 1, b);
}

// ---- Line header ----

LineHeader ReadLineHeader(std::string_view rec) {
  auto digit = [&](std::size_t i) { return static_cast<uint8_t>((i < rec.size() ? static_cast<unsigned char>(rec[i]) : '0') - 48); };
  LineHeader h;
  h.type = digit(0);
  h.flag = digit(1);
  h.near = HexByteAt(rec, 2);
  h.far = HexByteAt(rec, 4);
  return h;
}

PStr MakeLineHeader(unsigned char typeChar, unsigned flag, int near, int far) {
  PStr h;
  h.Add(typeChar);
  h.Add(static_cast<unsigned char>('0' + (flag & 0x0F)));
  h.Add(std::string_view(HexByteText(static_cast<uint8_t>(near))));
  h.Add(std::string_view(HexByteText(static_cast<uint8_t>(far))));
  return h;
}

// ---- Character codes ----

uint8_t HebrewModeOf(uint8_t c) {
  if (c >= 0x20 && c <= 0x3F) return static_cast<uint8_t>(c + 0x80);
  switch (c) {
    case '@': return 0xD0;
    case '[': return 0x9B;
    case '\\': return 0x9C;
    case ']': return 0x9D;
    case '^': return 0x9E;
    case '_': return 0x9F;
    case '`': return 0xA7;
    case '{': return 0xD1;
    case '|': return 0xD2;
    case '}': return 0xD3;
    case '~': return 0xD4;
    default: return c;
  }
}

}  // namespace docformat
