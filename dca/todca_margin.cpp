// qvtodca: the margin-text store and the margin-text fields.
//
// The store has 36 sections, one for each position (header 1, footer 0), side
// (even pages 1, odd pages 0), line (1..3) and alignment (left 0, centre 1,
// right 2):
//     index = ((position * 2 + side) * 3 + line - 1) * 3 + alignment
// A section holds the converted text of the last margin-text line stored for
// it: an align-text-field control, then the EBCDIC text with its controls.
//
// At a unit start where margin texts appeared, the fields are written in this
// order: E5 01 (header position), E8 03 (header, even pages), E8 02 (header,
// odd pages), E5 04 (footer position), E8 06 (footer, even), E8 05 (footer,
// odd). A text field holds its nine sections, line by line, each line ended
// by 0x06; it is left out when it holds nothing but the three 0x06 bytes.
#include <cstring>

#include "dca/messages.h"
#include "dca/profile.h"
#include "dca/todca.h"

namespace dca {

namespace {

enum Side { kOdd = 0, kEven = 1, kAll = 2 };
enum Align { kLeft = 0, kCentre = 1, kRight = 2, kInside = 3, kOutside = 4 };
constexpr int kFooter = 0, kHeader = 1;

struct ParsedTag {
  int side, position, line, align;
};

// The four tag bytes (record bytes 6..9) with the English letters.
bool ParseMarginTag(const Bytes& l, ParsedTag* t) {
  switch (l[6]) {
    case 'A':
    case 'a':
      t->side = kAll;
      break;
    case 'L':
    case 'l':
      t->side = kEven;
      break;
    case 'R':
    case 'r':
      t->side = kOdd;
      break;
    default:
      return false;
  }
  switch (l[7]) {
    case 'H':
    case 'h':
      t->position = kHeader;
      break;
    case 'F':
    case 'f':
      t->position = kFooter;
      break;
    default:
      return false;
  }
  if (l[8] < '1' || l[8] > '3') return false;
  t->line = l[8] - '0';
  switch (l[9]) {
    case 'L':
    case 'l':
      t->align = kLeft;
      break;
    case 'C':
    case 'c':
    case 'J':
    case 'j':
      t->align = kCentre;
      break;
    case 'R':
    case 'r':
      t->align = kRight;
      break;
    case 'I':
    case 'i':
      t->align = kInside;
      break;
    case 'O':
    case 'o':
      t->align = kOutside;
      break;
    default:
      return false;
  }
  return true;
}

// The same with the Hebrew letters.
bool ParseMarginTagHebrew(const Bytes& l, ParsedTag* t) {
  switch (l[6]) {
    case 0x8B:
      t->side = kAll;
      break;
    case 0x89:
      t->side = kEven;
      break;
    case 0x99:
      t->side = kOdd;
      break;
    default:
      return false;
  }
  switch (l[7]) {
    case 0x92:
      t->position = kHeader;
      break;
    case 0x9A:
      t->position = kFooter;
      break;
    default:
      return false;
  }
  if (l[8] < 0xB1 || l[8] > 0xB3) return false;
  t->line = l[8] - 0xB0;
  switch (l[9]) {
    case 0x99:
      t->align = kLeft;
      break;
    case 0x8E:
    case 0x80:
      t->align = kCentre;
      break;
    case 0x89:
      t->align = kRight;
      break;
    case 0x87:
      t->align = kInside;
      break;
    case 0x94:
      t->align = kOutside;
      break;
    default:
      return false;
  }
  return true;
}

int SectionIndex(int position, int side, int line, int align) {
  return ((position * 2 + side) * 3 + line - 1) * 3 + align;
}

// The margin text of a line (record bytes 10 on) in EBCDIC: runs between two
// 0xFF marks are controls and go untranslated, '#' becomes the page-number
// control. The paragraph mark that ends a paragraph's line is left out.
Bytes ConvertMarginText(const Bytes& l) {
  std::size_t end = l.size();
  if ((l[1] & 1) && end > 10 && l[end - 1] == ParMark()) --end;
  Bytes out;
  for (std::size_t i = 10; i < end; ++i) {
    uint8_t b = l[i];
    if (b == 0xFF) {
      const void* close = std::memchr(l.data() + i + 1, 0xFF, end - i - 1);
      if (close) {
        std::size_t j = static_cast<std::size_t>(static_cast<const uint8_t*>(close) - l.data());
        out.insert(out.end(), l.begin() + static_cast<long>(i) + 1, l.begin() + static_cast<long>(j));
        i = j;
        continue;
      }
    }
    if (b == '#' || b == 0xA3) {
      out.insert(out.end(), std::begin(kPageNumberCtl), std::end(kPageNumberCtl));
      continue;
    }
    out.push_back(PcToEbcdic[b]);
  }
  if (Q.marginFont != Q.lastFontCode) PutFontControl(out, Q.marginFont, DocDirection());
  return out;
}

// Stores a section: the align-text-field control of its alignment, then the
// text.
void StoreMarginSection(int index, int align, const Bytes& text) {
  const int w = Q.h.lineWidth;
  uint8_t atf[8];
  int n;
  if (align == kCentre)
    n = BuildAtfControl(atf, 3, true, static_cast<uint16_t>(w / 2));
  else if ((align == kLeft) == Q.h.english)
    n = BuildAtfControl(atf, 0, true, 1);
  else
    n = BuildAtfControl(atf, 4, true, static_cast<uint16_t>(w));
  MarginSection& s = Q.sections[index];
  s.text.assign(atf, atf + n);
  s.over = false;
  for (uint8_t b : text) {
    if (s.text.size() >= static_cast<std::size_t>(kSectionStore)) {
      s.over = true;
      break;
    }
    s.text.push_back(b);
  }
}

// How many bytes of a section go into its field: at most 80, and never the
// first part of a control.
std::size_t SectionCut(const Bytes& t) {
  std::size_t i = 0;
  while (i < t.size()) {
    std::size_t len = 1;
    if (t[i] == kControlIntro && i + 2 < t.size()) len = static_cast<std::size_t>(t[i + 2]) + 2;
    if (i + len > static_cast<std::size_t>(kSectionMax)) break;
    i += len;
  }
  return i;
}

int WriteMarginPosition(uint8_t type, int position) {
  if (WriteIntroducer(0xE5, type, kTplMarginPosition.length) != 0) return -2;
  uint8_t data[3] = {static_cast<uint8_t>(Q.h.firstPageFlag == 0 ? 1 : 0), 0, 0};
  PutBigEndianWord(data, 1, static_cast<uint16_t>(position));
  return WriteOutput(data, sizeof data);
}

int WriteMarginTextField(uint8_t type, int position, int side) {
  Bytes field;
  for (int line = 1; line <= 3; ++line) {
    for (int align = kLeft; align <= kRight; ++align) {
      const MarginSection& s = Q.sections[SectionIndex(position, side, line, align)];
      std::size_t n = s.text.size();
      if (n > static_cast<std::size_t>(kSectionMax) || s.over) {
        ReportMessage(5);
        n = SectionCut(s.text);
      }
      field.insert(field.end(), s.text.begin(), s.text.begin() + static_cast<long>(n));
    }
    field.push_back(bc::kRNL);
  }
  if (field.size() <= 3) return 0;
  if (WriteIntroducer(0xE8, type, static_cast<int>(field.size()) + kIntroducerLen) != 0) return -2;
  return WriteOutput(field.data(), field.size());
}

}  // namespace

void ClearMarginStore() {
  for (MarginSection& s : Q.sections) {
    s.text.clear();
    s.over = false;
  }
}

int HeaderTextPosition() { return VerticalTwips(Q.h.topMargin) + (Q.spacing * Q.h.L) / 2; }

int FooterTextPosition() {
  const HeaderValues& h = Q.h;
  int half = (Q.spacing * h.L) / 2;
  int pos = VerticalTwips(h.pageLength - h.footerDistance - h.bottomMargin) + half;
  return pos < h.textBottom + half ? h.textBottom + half : pos;
}

void StoreMarginTextLine(const Bytes& line, bool englishTags) {
  if (line.size() < 10) return;
  ParsedTag t{};
  if (!(englishTags ? ParseMarginTag(line, &t) : ParseMarginTagHebrew(line, &t))) return;
  const Bytes text = ConvertMarginText(line);
  // Inside and outside: the binding edge is left on odd pages, right on even
  // pages (inside) and the other way round (outside).
  int evenAlign = t.align, oddAlign = t.align;
  if (t.align == kInside) {
    evenAlign = kRight;
    oddAlign = kLeft;
  } else if (t.align == kOutside) {
    evenAlign = kLeft;
    oddAlign = kRight;
  }
  if (t.side != kOdd) StoreMarginSection(SectionIndex(t.position, kEven, t.line, evenAlign), evenAlign, text);
  if (t.side != kEven) StoreMarginSection(SectionIndex(t.position, kOdd, t.line, oddAlign), oddAlign, text);
  Q.marginTextSeen = true;
}

// The page-number margin text of header record 1: a line with six 0x00 bytes
// as its header and the text 'A', 'H' or 'F', the line digit, the alignment
// letter and '#'. A page-number alignment outside 1..5 centres it.
void BuildPageNumberText() {
  static const char kAlignLetters[] = "COILR";
  const int n = Q.h.pageNumLine;
  Bytes line(6, 0x00);
  line.push_back('A');
  line.push_back(n <= 250 ? 'H' : 'F');
  line.push_back(static_cast<uint8_t>('0' + (n <= 250 ? n : n - 250)));
  int a = Q.h.pageNumAlign;
  line.push_back(static_cast<uint8_t>(kAlignLetters[(a >= 1 && a <= 5) ? a - 1 : 0]));
  line.push_back('#');
  StoreMarginTextLine(line, true);
}

int WriteMarginTextFields() {
  if (WriteMarginPosition(0x01, HeaderTextPosition()) != 0) return -2;
  if (WriteMarginTextField(0x03, kHeader, kEven) != 0) return -2;
  if (WriteMarginTextField(0x02, kHeader, kOdd) != 0) return -2;
  if (WriteMarginPosition(0x04, FooterTextPosition()) != 0) return -2;
  if (WriteMarginTextField(0x06, kFooter, kEven) != 0) return -2;
  if (WriteMarginTextField(0x05, kFooter, kOdd) != 0) return -2;
  return 0;
}

}  // namespace dca
