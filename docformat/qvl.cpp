// QvL: the document line reader and writer.
//
// Header records (126 characters + CR LF each; 1-5 in a current document):
//   record 1, hexadecimal fields by 0-based column: 0-15 the name (8 bytes),
//     24-25 language (1 English, 2 Hebrew), 32-33 line width (low byte of a
//     16-bit field), 56-57 leader character, 110-113 first page number
//     (16-bit, low byte first);
//   records 2-4 copied unchanged; record 5 opens with the signature "5135".
// Hexadecimal text: two digits a byte, high digit first; a 16-bit value is
// four digits, low byte first ("2901" is 297).
#include "docformat/qvl.h"

#include <cstring>

#include "docformat/format.h"
#include "platform/runner.h"

QvLState QvL;

namespace {

namespace fmt = docformat;

int HexByteAt(const PStr& s, int col) { return fmt::GetHexByte(s, col); }
int HexWordAt(const PStr& s, int col) { return fmt::GetHexWord(s, col); }

void ReadRecord(plat::TextFile& f, PStr& into) {
  std::size_t n = 0;
  plat::ReadLn(f, into.s, &n);
  into.len = static_cast<uint8_t>(n);
}

// Copies n (at most 255) bytes in 16-byte moves, the last one overlapping:
// a record is a few moves, where a byte-count copy would start a string move
// each time. Reads and writes stay inside the n bytes.
inline void CopyRecord(unsigned char* to, const unsigned char* from, std::size_t n) {
  if (n >= 16) {
    for (std::size_t i = 0; i + 16 <= n; i += 16) std::memcpy(to + i, from + i, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// The body read: the next line as it stands in the file's buffer (valid until
// the next read), with the checked form's outcome on a failure.
inline std::size_t ReadBodyView(plat::TextFile& f, const unsigned char** line) {
  std::size_t n = 0;
  if (int r = plat::TextReadLineView(f, line, &n)) plat::RunError(r, "cannot read " + f.f.Name());
  return n;
}

inline void Take(PStr& into, const unsigned char* line, std::size_t n) {
  CopyRecord(into.s, line, n);
  into.len = static_cast<uint8_t>(n);
}

// Digit values of hexadecimal text, -1 for any other byte.
struct HexTable {
  int8_t v[256];
  constexpr HexTable() : v() {
    for (int c = 0; c < 256; ++c) v[c] = -1;
    for (int c = '0'; c <= '9'; ++c) v[c] = static_cast<int8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) v[c] = static_cast<int8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) v[c] = static_cast<int8_t>(c - 'a' + 10);
  }
};
constexpr HexTable kHexValue;

// A line-header margin: the two digits at 0-based offset col; the same rules
// as the header fields (missing digits '0', anything not hexadecimal 0).
inline int16_t MarginAt(const PStr& s, int col) {
  if (col + 1 >= s.len) return static_cast<int16_t>(HexByteAt(s, col));
  int hi = kHexValue.v[s.s[col]], lo = kHexValue.v[s.s[col + 1]];
  return static_cast<int16_t>((hi | lo) < 0 ? 0 : hi * 16 + lo);
}

void WriteRecord(plat::TextFile& f, const PStr& s) { plat::WriteLn(f, s.View()); }

// The page after p; the count stops at the largest number rather than wrap.
inline int32_t NextPage(int32_t p) { return p == INT32_MAX ? p : p + 1; }

// The page-break request pending from a page-ending line is counted now.
void TakePageBreak(QVLine& l) {
  if (l.pg_brk_req) l.page = NextPage(l.page);
  l.pg_brk_req = false;
}

// Margin text: '#' (any byte whose low seven bits are '#') followed by digits
// sets the page number. The digits end at the first non-digit or at len;
// Hebrew digits are stored reversed. A number that does not fit the 32-bit
// page is ignored.
void MarginPageNumber(QVLine& l) {
  int end = l.len < l.text.len ? l.len : l.text.len;
  int hash = -1;
  for (int i = 0; i < l.text.len; ++i) {
    if ((l.text.s[i] & 0x7F) == '#') {
      hash = i;
      break;
    }
  }
  if (hash < 0) return;
  int from = hash + 1, to = from;
  while (to < end) {
    unsigned char c = l.text.s[to] & 0x7F;
    if (c < '0' || c > '9') break;
    ++to;
  }
  if (to == from) return;
  long v = 0;
  for (int k = 0; k < to - from; ++k) {
    int i = QvL.Glob.Language == 2 ? to - 1 - k : from + k;
    v = v * 10 + ((l.text.s[i] & 0x7F) - '0');
    if (v > INT32_MAX) return;
  }
  l.page = static_cast<int32_t>(v);
}

// Record 1 of a later document: with idx_page its own first page number holds
// and nothing carries over from the document before.
void LaterHeaderRecord1(QVLine& Line) {
  PStr rec;
  ReadRecord(QvL.qvf, rec);
  if (QvL.idx_page) {
    Line.page = HexWordAt(rec, fmt::rec1::kFirstPage.col);
    Line.pg_brk_req = false;
    QvL.ignore_P = false;
  }
}

// Record 1 of the first document: the run's settings. Returns the record.
PStr FirstHeaderRecord1(QVLine& Line) {
  QVGlobal& g = QvL.Glob;
  QvL.first_file = false;
  g.ind.flag = false;
  g.ind.txt = QVLine{};
  g.ind.txt.text = "110010xx";
  g.ind.txt.attr = g.ind.txt.text;
  g.ind.txt.len = 8;
  g.ind.txt.is_atr = false;
  g.Toc = 0;
  g.Index = 0;
  Line.count = 0;
  PStr rec;
  ReadRecord(QvL.qvf, rec);
  Line.page = HexWordAt(rec, fmt::rec1::kFirstPage.col);
  Line.pg_brk_req = false;
  g.Width = static_cast<int16_t>(HexByteAt(rec, fmt::rec1::kWidth.col));
  g.LeaderChr = static_cast<unsigned char>(HexByteAt(rec, fmt::rec1::kLeaderChr.col));
  g.Language = static_cast<int16_t>(HexByteAt(rec, fmt::rec1::kLanguage.col));
  if (g.Language == 1) {
    g.LeaderFlagChr = 0x02;
    QvL.EoParChar = 0x03;
    QvL.SpaceChar = 0x20;
  } else {
    g.LeaderFlagChr = 0xC2;
    QvL.EoParChar = 0xC3;
    QvL.SpaceChar = 0xA0;
  }
  return rec;
}

void Clear(QVLine& l) {
  l.len = 0;
  l.attr.len = 0;
  l.text.len = 0;
  l.is_atr = false;
}

}  // namespace

void QvLInit() {
  QvL = QvLState{};
  CharSet& sep = QvL.WordSeparatorsTab;
  for (int c = 0; c <= 7; ++c) sep.set(c);
  for (int c = 21; c <= 32; ++c) sep.set(c);
  sep.set(160);
  for (int c = 192; c <= 199; ++c) sep.set(c);
  for (int c = 213; c <= 223; ++c) sep.set(c);
  sep.set(255);
  CharSet& let = QvL.LettersTab;
  for (int c = '0'; c <= '9'; ++c) let.set(c);
  for (int c = 'A'; c <= 'Z'; ++c) let.set(c);
  for (int c = 'a'; c <= 'z'; ++c) let.set(c);
  for (int c = 128; c <= 154; ++c) let.set(c);
  for (int c = 176; c <= 185; ++c) let.set(c);
  QvL.first_file = true;
  QvL.ignore_P = false;
}

bool IsBitLit(int k, flags0to7 p) { return k >= 0 && k < 8 && ((p >> k) & 1) != 0; }

void AscHeader(const PStr& as, PStr& ws) { ws = fmt::NameField(as); }

void InitQV(QVLine& Line, plat::TextFile& hdrf, const PStr& filename) {
  if (!QvL.first_file) {
    LaterHeaderRecord1(Line);
    PStr rec;
    for (int r = 2; r <= 5; ++r) ReadRecord(QvL.qvf, rec);
    return;
  }
  PStr old = FirstHeaderRecord1(Line);
  PStr rec1;
  AscHeader(filename, rec1);
  rec1.Add(Copy(old, fmt::rec1::kNameChars + 1, PStr::kMax));
  WriteRecord(hdrf, rec1);
  PStr rec;
  for (int r = 2; r <= 5; ++r) {
    ReadRecord(QvL.qvf, rec);
    WriteRecord(hdrf, rec);
  }
}

void InitQV5(QVLine& Line, const PStr& /*filename*/, bool& eofile) {
  if (QvL.first_file) {
    FirstHeaderRecord1(Line);
  } else {
    LaterHeaderRecord1(Line);
  }
  PStr rec;
  for (int r = 2; r <= 4; ++r) ReadRecord(QvL.qvf, rec);
  ReadQV(Line, eofile);
  if (!eofile && Line.text.len >= 2 && Line.text.s[0] == '5' && Line.text.s[1] == '1') {
    QvL.Glob.version = 5;
    ReadQV(Line, eofile);
  } else {
    QvL.Glob.version = 4;
  }
}

void ReadQV(QVLine& UserLine, bool& eofile) {
  QVLine& l = UserLine;
  plat::TextFile& f = QvL.qvf;
  eofile = false;
  // The body ends at the empty end record. A document cut short of it ends
  // with its last record, which is still handed out: the read after it meets
  // the end of the file, which reads as an empty line.
  const unsigned char* rec = nullptr;
  std::size_t n = ReadBodyView(f, &rec);
  if (n == 0) {
    Clear(l);
    eofile = true;
    return;
  }
  Take(l.attr, rec, n);
  l.len = l.attr.len;
  l.mode = static_cast<uint8_t>(rec[0] - '0');
  l.is_atr = l.mode == 0;
  if (l.is_atr) {
    // The described line follows; an attribute line with no line after it
    // (end of file or the end record) ends the body.
    n = ReadBodyView(f, &rec);
    if (n == 0) {
      Clear(l);
      eofile = true;
      return;
    }
    Take(l.text, rec, n);
    l.mode = static_cast<uint8_t>(rec[0] - '0');
  } else {
    Take(l.text, rec, n);
  }
  l.count = static_cast<int16_t>(l.count + 1);
  l.flag = static_cast<uint8_t>((l.attr.len >= 2 ? l.attr.s[1] : '0') - '0');
  l.is_eop = IsBitLit(EoPar, l.flag);
  switch (l.mode) {
    case 2:  // margin text: drop the tag, then look for '#' and digits
      QvL.ignore_P = false;
      Delete(l.text, 7, 4);
      Delete(l.attr, 7, 4);
      l.len = l.attr.len;
      TakePageBreak(l);
      MarginPageNumber(l);
      break;
    case 1:
    case 9:
      if (l.text.len >= 7 && l.text.s[6] == 0xC0) {
        unsigned char cmd = l.text.len >= 8 ? l.text.s[7] : 0;
        if (cmd == 'P') {
          if (!QvL.ignore_P) {
            l.page = NextPage(l.page);
            l.pg_brk_req = false;
          }
        } else if (cmd == 'I' || cmd == 'J') {
          QvL.ignore_P = false;
          TakePageBreak(l);
        }
      } else {
        QvL.ignore_P = false;
        TakePageBreak(l);
      }
      break;
    case 5:
    case 13:  // the line belongs to the page it ends
      if (l.pg_brk_req) l.page = NextPage(l.page);
      l.pg_brk_req = true;
      QvL.ignore_P = true;
      break;
    default:  // ruler and others: no page change
      break;
  }
  l.near = MarginAt(l.text, 2);
  l.far = MarginAt(l.text, 4);
}

void WriteQV(const QVLine& UserLine, plat::TextFile& outf) {
  if (UserLine.len == 0) return;
  if (UserLine.is_atr) WriteRecord(outf, UserLine.attr);
  WriteRecord(outf, UserLine.text);
}

PStr RevStr(const PStr& s) {
  PStr r;
  r.len = s.len;
  for (int i = 0; i < s.len; ++i) r.s[i] = s.s[s.len - 1 - i];
  return r;
}

PStr HebRevStr(const PStr& s) {
  PStr r = RevStr(s);
  for (int i = 0; i < r.len; ++i) r.s[i] = static_cast<unsigned char>(r.s[i] + 128);
  return r;
}

void ContQV(QVLine& UserLine) {
  QVLine& l = UserLine;
  const QVGlobal& g = QvL.Glob;
  while (l.text.len > 6 && l.text.s[6] == 0) Delete(l.text, 7, 1);
  // A record cut short of its header gets the missing digits as '0'.
  while (l.text.len < 6) l.text.Add('0');
  int len = l.text.len;
  PStr p;
  {
    char num[12];  // a 32-bit page number has up to ten digits
    int32_t v = l.page;
    int n = 0;
    bool neg = v < 0;
    unsigned u = neg ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
    do {
      num[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u);
    if (neg) p.Add('-');
    while (n) p.Add(static_cast<unsigned char>(num[--n]));
  }
  if (g.Language == 2) p = HebRevStr(p);
  int n = g.Width - len - l.near - p.len + 6;
  // A record holds at most 255 characters, fewer than Width + 6 for the
  // widest lines: the leader then stops short so that the page number and
  // the paragraph mark still end the line.
  int room = PStr::kMax - len - 1 - p.len;
  if (n > room) n = room;
  if (n < 1) n = 1;
  PStr lead;
  lead.Add(g.LeaderFlagChr);
  for (int i = 0; i < n; ++i) lead.Add(g.LeaderChr);
  lead.Add(p);
  int m = lead.len + len - g.Width - 6;
  if (m < lead.len + len - PStr::kMax) m = lead.len + len - PStr::kMax;
  if (m < 0) m = 0;
  // The leader goes before the paragraph mark; a line that would pass
  // Width + 6 characters loses text before the mark, never its line header.
  PStr out;
  if (len > 6) {
    int keep = len - 1 - m;
    if (keep < 6) keep = 6;
    out = Copy(l.text, 1, keep);
    out.Add(lead);
    out.Add(l.text.s[len - 1]);
  } else {
    out = l.text;
    out.Add(lead);
  }
  l.text = out;
  l.len = l.text.len;
  l.is_atr = false;
  l.text.s[0] = '1';
  l.text.s[1] = '1';
  l.attr = l.text;
  l.flag = 1;
  l.mode = 1;
}

void SendCont(QVLine& UserLine) {
  if (UserLine.len == 0) return;
  if (!IsBitLit(EoPar, UserLine.flag)) return;
  if (!IsBitLit(qvCont, UserLine.attr.At(UserLine.len))) return;
  QvL.Glob.Toc = static_cast<int16_t>(QvL.Glob.Toc + 1);
  ContQV(UserLine);
  WriteQV(UserLine, QvL.tocf);
}
