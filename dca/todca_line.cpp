// qvtodca: one body line to body text.
//
// A line goes through these steps by its type:
//   '0' attribute line   kept for the line it describes
//   '1', '5' text line   line header (margin changes), runs of the opposite
//                        direction reversed between direction markers,
//                        attributes merged into controls, then converted:
//                        justification, EBCDIC text, tab fills to tabs,
//                        line end 0x15 or paragraph end 0x06
//   '1' command record   (text opening with 0xC0) by its letter
//   '2' margin text      reversed and merged like a text line, then stored
//   '3' ruler line       margins and tab stops, an in-line format change, and
//                        the buffer written as a piece
//
// Work lines hold the bytes of a record before its CR. Controls made while a
// line is reworked stand between two 0xFF bytes inside the work line (the
// direction markers are FF 2B D8 02 72 FF and FF 2B D8 02 76 FF) and go into
// the body text untranslated; a 0xFF of the document's own text is taken as
// 0xE0 (both have no EBCDIC equivalent) so that it never reads as a mark.
#include <algorithm>
#include <cstring>

#include "dca/messages.h"
#include "dca/profile.h"
#include "dca/todca.h"

namespace dca {

namespace {

constexpr uint8_t kMark = 0xFF;
constexpr uint8_t kMarkerAttr = '0';  // attribute byte of the marker positions

uint8_t AttrAt(std::size_t i) { return i < Q.attr.size() ? Q.attr[i] : 0; }

void Append(Bytes& dst, const uint8_t* p, std::size_t n) { dst.insert(dst.end(), p, p + n); }
template <std::size_t N>
void Append(Bytes& dst, const uint8_t (&a)[N]) {
  Append(dst, a, N);
}

// ---- Fonts and attributes ----

// A font control for an attribute's font nibble (0 counts as 1) and the
// direction of the text byte it stands before; the font becomes the English
// or the Hebrew font number by that direction.
void WriteFontControl(Bytes& dst, int nibble, uint8_t textByte) {
  int font = nibble ? nibble : 1;
  int dir = PcDirectionClass[textByte] == kDirLatin ? kDirLatin : kDirHebrew;
  (dir == kDirLatin ? Q.fontEnglish : Q.fontHebrew) = font;
  PutFontControl(dst, font, dir);
}

// Back to font 1 of the document's direction unless that is the font last
// written.
void ResetFont() {
  if (Q.lastFontCode == (Q.h.english ? 1 : 11)) return;
  Q.fontEnglish = Q.fontHebrew = 1;
  PutFontControl(Q.body, 1, DocDirection());
}

// The controls that change the emphasis bits of `oldA` into those of `newA`.
void WriteAttributeControls(Bytes& dst, int newA, int oldA) {
  auto on = [&](int bit) { return (newA & bit) && !(oldA & bit); };
  auto off = [&](int bit) { return !(newA & bit) && (oldA & bit); };
  if (on(1)) Append(dst, kUnderlineBeginCtl);
  if (off(1)) Append(dst, kUnderlineEndCtl);
  if (on(2)) Append(dst, kEmphasisBeginCtl);
  if (off(2)) Append(dst, kEmphasisEndCtl);
  if (on(4)) dst.push_back(bc::kSub);
  if (off(4)) dst.push_back(bc::kSuper);
  if (on(8)) dst.push_back(bc::kSuper);
  if (off(8)) dst.push_back(bc::kSub);
}

// ---- In-line format changes ----

// 2B D2 count 01 00, then kind and position of each stop; with extra stops
// two more follow the last (its kind, position + 1 and + 2), and an empty
// list gives stops of kind 0 at 1, 2 and 3.
void PutInlineTabStops(Bytes& dst, bool extra) {
  Bytes c = {kControlIntro, 0xD2, 0, 0x01, 0x00};
  auto stop = [&](uint8_t kind, int pos) {
    c.push_back(kind);
    c.push_back(static_cast<uint8_t>((pos >> 8) & 0xFF));
    c.push_back(static_cast<uint8_t>(pos & 0xFF));
  };
  for (int i = 0; i < Q.tabCount; ++i) stop(Q.tabs[i].kind, Q.tabs[i].position);
  if (extra) {
    if (Q.tabCount == 0) {
      stop(0, 1);
      stop(0, 2);
      stop(0, 3);
    } else {
      const TabStop& last = Q.tabs[Q.tabCount - 1];
      stop(last.kind, last.position + 1);
      stop(last.kind, last.position + 2);
    }
  }
  c[2] = static_cast<uint8_t>(c.size() - 2);
  dst.insert(dst.end(), c.begin(), c.end());
}

void WriteInlineFormat(bool extra) {
  Append(Q.body, kInlineBeginCtl);
  uint8_t lf[4 + kLineFormatDataLen];
  int n = BuildInlineLineFormat(lf, CurrentLineFormat());
  Append(Q.body, lf, static_cast<std::size_t>(n));
  PutInlineTabStops(Q.body, extra);
  Append(Q.body, kInlineEndCtl);
}

// ---- Line header and ruler line ----

// Positions of a margin column. Columns count from the near edge of the
// format unit's line: from its left position in English documents, from its
// right position (right edge + P) in Hebrew ones. dcatoqv counts a format's
// width as far - near + 1 columns between the two positions, so each
// position is that of its margin's own column.
void SetNearPosition(int near) {
  const HeaderValues& h = Q.h;
  if (h.english)
    Q.leftPos = (near - 1) * h.P + h.leftEdge;
  else
    Q.rightPos = h.rightEdge + h.P - (near - 1) * h.P;
}

void SetFarPosition(int far) {
  const HeaderValues& h = Q.h;
  if (h.english)
    Q.rightPos = (far - 1) * h.P + h.leftEdge;
  else
    Q.leftPos = h.rightEdge + h.P - (far - 1) * h.P;
}

// Follows the margins of a text line's header. True when one changed.
bool CheckLineHeader(const Bytes& line) {
  bool changed = false;
  int near = ReadHexField(line.data(), 2, 2);
  if (near <= 0 || near >= Q.h.lineWidth) {
    ReportMessage(7);
    near = Q.nearMargin;
  }
  if (near != Q.nearMargin) {
    SetNearPosition(near);
    ShiftTabStops(Q.nearMargin, near);
    Q.nearMargin = near;
    Q.tabBase = near;
    changed = true;
  }
  int far = ReadHexField(line.data(), 4, 2);
  if (far <= near || far > Q.h.lineWidth) {
    ReportMessage(7);
    far = Q.farMargin;
  }
  if (far != Q.farMargin) {
    SetFarPosition(far);
    Q.farMargin = far;
    changed = true;
  }
  Q.lineWidth = far - near + 1;
  return changed;
}

// A ruler line: 0x03 marks the left margin column, 0xC3 the right one, 0xFC
// and 0xFD tab stops; columns count from the ruler line's near field. The
// other form of the margin markers, the one dcatoqv writes, is taken as
// well: '[' at the near margin's column and ']' at the column before the far
// margin (in Hebrew documents ']' at the near margin and '[' before the far
// one).
void ConvertRulerLine(const Bytes& line) {
  const HeaderValues& h = Q.h;
  Q.tabCount = 0;
  int nearField = ReadHexField(line.data(), 2, 2);
  for (std::size_t i = 6; i < line.size(); ++i) {
    int col = nearField + static_cast<int>(i - 6);
    switch (line[i]) {
      case 0x03:
        if (h.english) {
          SetNearPosition(col);
          Q.tabBase = col;
        } else {
          SetFarPosition(col);
        }
        break;
      case 0xC3:
        if (h.english) {
          SetFarPosition(col);
        } else {
          SetNearPosition(col);
          Q.tabBase = col;
        }
        break;
      case '[':
      case ']':
        if ((line[i] == '[') == h.english) {
          SetNearPosition(col);
          Q.tabBase = col;
        } else {
          SetFarPosition(col + 1);
        }
        break;
      case 0xFC:
        AddTabStop(col, 4);
        break;
      case 0xFD:
        AddTabStop(col, 0);
        break;
      default:
        break;
    }
  }
}

// ---- Direction runs ----

void SubstituteMarks(Bytes& line) {
  for (std::size_t i = 6; i < line.size(); ++i)
    if (line[i] == kMark) line[i] = 0xE0;
}

// Runs of the other writing direction are put in reverse order between the
// direction markers. A rebuilt line that reaches 512 bytes is cut to 504
// (warning 1), never inside a marker pair.
void ReverseOppositeRuns(Bytes& line) {
  const int docDir = DocDirection();
  std::size_t stop = line.size();
  bool atMark = false;
  for (std::size_t i = 6; i < line.size(); ++i)
    if (line[i] == ParMark()) {
      stop = i;
      atMark = true;
      break;
    }
  struct Seg {
    std::size_t from, to;
    bool run;
  };
  std::vector<Seg> segs;
  bool any = false;
  std::size_t total = 6;
  for (std::size_t i = 6; i < stop;) {
    int cls = PcDirectionClass[line[i]];
    if (cls == kDirNeutral || cls == docDir) {
      if (!segs.empty() && !segs.back().run && segs.back().to == i)
        segs.back().to = i + 1;
      else
        segs.push_back({i, i + 1, false});
      ++i;
      ++total;
      continue;
    }
    std::size_t j = i + 1;
    while (j < stop && PcDirectionClass[line[j]] != docDir) ++j;
    segs.push_back({i, j, true});
    total += (j - i) + 12;
    any = true;
    i = j;
  }
  if (!any) return;

  std::size_t limit = SIZE_MAX;
  if (total >= static_cast<std::size_t>(kWorkLine)) {
    ReportMessage(1);
    limit = kCutLine;
  }
  const bool withAttr = Q.attrPending;
  Bytes text(line.begin(), line.begin() + 6);
  Bytes attr;
  for (std::size_t i = 0; i < 6; ++i) attr.push_back(AttrAt(i));
  auto marker = [&](const uint8_t(&ctl)[4]) {
    text.push_back(kMark);
    Append(text, ctl);
    text.push_back(kMark);
    attr.insert(attr.end(), 6, kMarkerAttr);
  };
  for (const Seg& s : segs) {
    std::size_t room = limit - text.size();
    if (!s.run) {
      std::size_t n = std::min(s.to - s.from, room);
      text.insert(text.end(), line.begin() + static_cast<long>(s.from), line.begin() + static_cast<long>(s.from + n));
      for (std::size_t q = s.from; q < s.from + n; ++q) attr.push_back(AttrAt(q));
      if (n < s.to - s.from) break;
      continue;
    }
    if (room < 13) break;
    std::size_t k = std::min(s.to - s.from, room - 12);
    marker(kReverseBeginCtl);
    for (std::size_t q = s.from + k; q-- > s.from;) {
      text.push_back(line[q]);
      attr.push_back(AttrAt(q));
    }
    marker(kReverseEndCtl);
    if (k < s.to - s.from) break;
  }
  if (atMark) {
    text.push_back(ParMark());
    attr.push_back(AttrAt(stop));
  }
  line.swap(text);
  if (withAttr) Q.attr.swap(attr);
}

// ---- Attribute merge ----

// An index run: the marked characters from position i stay in the line and
// become index entries (at most 47 characters each). Returns the position
// after the run.
std::size_t CollectIndexRun(const Bytes& text, std::size_t i, Bytes& m, uint8_t* lastText) {
  Bytes run;
  while (i < text.size() && text[i] != ParMark() && text[i] != kMark && (AttrAt(i) & 0x0F) == Q.h.indexMark &&
         i < static_cast<std::size_t>(kWorkLine) && m.size() < static_cast<std::size_t>(kWorkLine)) {
    if (run.size() == static_cast<std::size_t>(kIndexRunMax)) {
      LogText("WARNING- index entry text too long! (truncated)\n");
      BuildIndexEntry(run, true);
      run.clear();
    }
    run.push_back(text[i]);
    m.push_back(text[i]);
    *lastText = text[i];
    ++i;
  }
  if (!run.empty()) BuildIndexEntry(run, true);
  return i;
}

// The line's paragraph mark carries the contents mark (attribute bit 4).
bool HasContentsMark(const Bytes& text) {
  const uint8_t mark = ParMark();
  for (std::size_t i = 6; i < text.size(); ++i) {
    if (text[i] != mark) continue;
    return i < Q.attr.size() && Q.attr[i] != '\r' && (Q.attr[i] & 0x04) != 0;
  }
  return false;
}

// The attribute line merged into the text: controls between 0xFF marks
// wherever the attribute changes, switched off again at the end of the line.
// Characters beyond the end of a short attribute line have attribute 0.
Bytes MergeAttributes(const Bytes& text) {
  if (text.size() > 6 && text[6] == 0xC0) return text;
  Bytes m(text.begin(), text.begin() + std::min<std::size_t>(6, text.size()));
  const uint8_t mark = ParMark();
  const int indexMark = Q.h.indexMark;
  int prev = 0, lastDiff = 0;
  uint8_t lastText = 0;
  bool atMark = false, limitHit = false;
  Q.markerFlag = false;
  std::size_t i = 6;
  const std::size_t lim = kWorkLine;
  while (i < text.size()) {
    if (text[i] == mark) {
      atMark = true;
      break;
    }
    if (i >= lim || m.size() >= lim) {
      limitHit = true;
      break;
    }
    const uint8_t b = text[i];
    if (b == kMark) {
      std::size_t n = std::min<std::size_t>(6, text.size() - i);
      m.insert(m.end(), text.begin() + static_cast<long>(i), text.begin() + static_cast<long>(i + n));
      i += n;
      Q.markerFlag = true;
      continue;
    }
    if (b == 0x00) {
      while (i < text.size() && text[i] == 0x00 && m.size() < lim) {
        m.push_back(0x00);
        ++i;
      }
      continue;
    }
    const int a = AttrAt(i);
    lastText = b;
    if (a == prev && !Q.markerFlag) {
      m.push_back(b);
      ++i;
      continue;
    }
    const int old = prev;
    lastDiff = a;
    if (indexMark != 0 && (a & 0x0F) == indexMark) {
      if (old & 0x0F) {
        m.push_back(kMark);
        WriteAttributeControls(m, 0, old);
        m.push_back(kMark);
        prev = old & 0xF0;
      }
      i = CollectIndexRun(text, i, m, &lastText);
      Q.markerFlag = false;
      continue;
    }
    m.push_back(kMark);
    if (Q.markerFlag || (a >> 4) != (old >> 4)) WriteFontControl(m, a >> 4, b);
    if ((a & 0x0F) != (old & 0x0F)) WriteAttributeControls(m, a, old);
    m.push_back(kMark);
    prev = a;
    m.push_back(b);
    ++i;
    Q.markerFlag = false;
  }
  if (limitHit) ReportMessage(1);
  if ((lastDiff & 0x0F) != 0 && (lastDiff & 0x0F) != indexMark) {
    m.push_back(kMark);
    WriteAttributeControls(m, 0, lastDiff);
    m.push_back(kMark);
  }
  if ((lastDiff >> 4) != 0) {
    m.push_back(kMark);
    WriteFontControl(m, 1, lastText);
    m.push_back(kMark);
  }
  if (atMark) m.push_back(mark);
  return m;
}

// ---- Command records ----

// A command record that has no DCA form travels whole as an '&' remark: the
// record up to and including its CR (looked for in the first 128 bytes;
// without one, 129 bytes).
void PassCommandAsRemark(const Bytes& line) {
  Bytes rec(line);
  rec.push_back('\r');
  std::size_t n = line.size() < 128 ? line.size() + 1 : 129;
  uint8_t buf[5 + 252];
  int len = BuildRemarkControl(buf, rec.data(), n);
  Append(Q.body, buf, static_cast<std::size_t>(len));
}

int ConvertCommandRecord(const Bytes& line) {
  const uint8_t letter = line.size() > 7 ? line[7] : 0x0D;
  if (letter >= '0' && letter <= '6') {
    int d = letter == '0' ? 1 : letter - '0';
    if (Q.spacing != d) {
      Q.spacing = d;
      WriteInlineFormat(true);
    }
    return 0;
  }
  switch (letter) {
    case 'S':
      Q.spacing = Q.h.spacing;
      WriteInlineFormat(true);
      return 0;
    case 'B':
      Append(Q.body, kBlockBeginCtl);
      return 0;
    case 'E':
      Append(Q.body, kBlockEndCtl);
      return 0;
    case 'I':
    case 'J': {
      Bytes text;
      if (line.size() > 8) text.assign(line.begin() + 8, line.end());
      BuildIndexEntry(text, letter == 'I');
      return 0;
    }
    case 'P':
      // Nothing to end while the text unit is still empty; a unit whose
      // text was all written as pieces still ends here.
      if (Q.body.empty() && Q.unitPieces == 0) return 0;
      Q.pageEndRequested = true;
      Q.body.push_back(bc::kPageEnd);
      return 2;
    default:
      PassCommandAsRemark(line);
      ReportMessage(4);
      return 0;
  }
}

// ---- Text lines ----

int ConvertTextLine(const Bytes& line) {
  if (line.size() > 6 && line[6] == 0xC0) return ConvertCommandRecord(line);
  Bytes conv;
  bool tabFill = false;
  const std::size_t end = std::min<std::size_t>(line.size(), kWorkLine);
  const uint8_t flag = line[1];
  std::size_t i = 6;
  // Justified, flush-far and centred lines: their indentation as blanks,
  // then the justification control.
  if (flag >= '2' && flag <= '7') {
    for (; i < end && line[i] == 0x00; ++i) conv.push_back(bc::kBlank);
    uint8_t p = flag <= '3' ? 0 : (flag <= '5' ? 2 : 1);
    uint8_t ctl[5];
    Append(conv, ctl, static_cast<std::size_t>(BuildJustifyControl(ctl, p)));
  }
  for (; i < end; ++i) {
    const uint8_t b = line[i];
    if (b == kMark) {
      const void* close = std::memchr(line.data() + i + 1, kMark, end - i - 1);
      if (close) {
        std::size_t j = static_cast<std::size_t>(static_cast<const uint8_t*>(close) - line.data());
        conv.insert(conv.end(), line.begin() + static_cast<long>(i) + 1, line.begin() + static_cast<long>(j));
        i = j;
        continue;
      }
    }
    if (b == 0x01 || b == 0xC1) {
      conv.push_back(0x01);
      tabFill = true;
      continue;
    }
    conv.push_back(PcToEbcdic[b]);
  }
  if (line.size() >= static_cast<std::size_t>(kWorkLine)) ReportMessage(1);
  if (tabFill) ExpandTabs(conv);
  if (Q.formatChanged) {
    WriteInlineFormat(true);
    Q.formatChanged = false;
  }
  Q.body.insert(Q.body.end(), conv.begin(), conv.end());
  // A paragraph's last line ends with its mark (0x06); one without a mark
  // gets it appended.
  if (flag & 1) {
    if (conv.empty() || conv.back() != bc::kRNL) Q.body.push_back(bc::kRNL);
  } else {
    Q.body.push_back(bc::kNL);
  }
  return 1;
}

}  // namespace

uint8_t ParMark() { return Q.h.english ? 0x03 : 0xC3; }
int DocDirection() { return Q.h.english ? kDirLatin : kDirHebrew; }

LineFormatValues CurrentLineFormat() {
  LineFormatValues v;
  v.font = static_cast<uint16_t>(Q.h.english ? Q.fontEnglish : Q.fontHebrew);
  v.pitch = static_cast<uint16_t>(Q.h.P);
  v.left = static_cast<uint16_t>(Q.leftPos);
  v.right = static_cast<uint16_t>(Q.rightPos);
  v.spacing = static_cast<uint16_t>(Q.h.L);
  v.halfLines = static_cast<uint8_t>(Q.spacing);
  v.rValue = static_cast<uint8_t>(Q.h.rValue);
  v.layoutCode = static_cast<uint8_t>(Q.h.layoutCode);
  v.direction = Q.h.english ? 0 : 1;
  return v;
}

// 2B D1 07 05, the font code (font, + 10 in right-to-left text), the
// character width of the pitch, 01. Pitches above 16 characters per inch
// have no width in the table: their own width is written.
void PutFontControl(Bytes& dst, int font, int direction) {
  int code = direction == kDirLatin ? font : font + 10;
  Q.lastFontCode = code;
  int cpi = 1440 / Q.h.P;
  int width = cpi < kPitchWidthEntries ? PitchWidthTable[cpi] : Q.h.P;
  uint8_t ctl[9];
  Append(dst, ctl,
         static_cast<std::size_t>(BuildFontControl(ctl, static_cast<uint16_t>(code), static_cast<uint16_t>(width))));
}

int DispatchQvLine(Bytes& line) {
  if (line.size() < 6) line.resize(6, '0');
  switch (line[0]) {
    case '0':
      Q.attr = line;
      Q.attrPending = true;
      return 0;
    case '5':
      Q.pageEndRequested = true;
      [[fallthrough]];
    case '1': {
      const bool command = line.size() > 6 && line[6] == 0xC0;
      if (!command) {
        if (CheckLineHeader(line)) WriteInlineFormat(true);
        SubstituteMarks(line);
        ReverseOppositeRuns(line);
      }
      if (Q.attrPending) {
        const bool contents = !command && HasContentsMark(line);
        Bytes merged = MergeAttributes(line);
        Q.attrPending = false;
        int r = ConvertTextLine(merged);
        if (contents && !Q.body.empty() && Q.body.back() == bc::kRNL) {
          // The contents mark (subscript on the paragraph mark) travels as
          // a subscript step before the paragraph end and its closing step
          // after it: the paragraph end then carries the subscript.
          Q.body.back() = bc::kSub;
          Q.body.push_back(bc::kRNL);
          Q.body.push_back(bc::kSuper);
        }
        return r;
      }
      ResetFont();
      return ConvertTextLine(line);
    }
    case '2':
      SubstituteMarks(line);
      ReverseOppositeRuns(line);
      Q.marginFont = Q.h.english ? Q.fontEnglish : Q.fontHebrew;
      if (Q.attrPending) {
        const int en = Q.fontEnglish, he = Q.fontHebrew;
        Bytes merged = MergeAttributes(line);
        StoreMarginTextLine(merged, Q.h.english);
        Q.fontEnglish = en;
        Q.fontHebrew = he;
        Q.attrPending = false;
      } else {
        StoreMarginTextLine(line, Q.h.english);
      }
      return 0;
    case '3':
      ConvertRulerLine(line);
      WriteInlineFormat(false);
      if (WriteTextUnit() != 0) {
        ReportMessage(-2);
        return -2;
      }
      return 0;
    default:
      ReportMessage(-3);
      return -3;
  }
}

}  // namespace dca
