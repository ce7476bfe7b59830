// qvview: the command line, the conversion of the document into display text
// in "temp.asc" with its page index, and the program body.
#include "docutil/qvview.h"

#include <algorithm>
#include <string>

#include "platform/screen.h"

namespace qvview {

namespace {

ViewState S;

// n blanks (none for n below 1), cut at 255: the indentation of a line.
PStr Blanks(int n) {
  PStr r;
  r.SetLength(std::clamp(n, 0, PStr::kMax));
  std::fill(r.s, r.s + r.len, ' ');
  return r;
}

// A colour argument: a decimal number (an optional sign, then digits) whose
// low byte is the colour; false when the text is no number of 16 bits.
bool ColourValue(const std::string& a, uint8_t& out) {
  std::size_t i = 0;
  bool neg = false;
  if (i < a.size() && (a[i] == '+' || a[i] == '-')) neg = a[i++] == '-';
  if (i == a.size()) return false;
  long v = 0;
  for (; i < a.size(); ++i) {
    if (a[i] < '0' || a[i] > '9') return false;
    v = v * 10 + (a[i] - '0');
    if (v > 32768) return false;
  }
  if (neg) v = -v;
  if (v > 32767) return false;
  out = static_cast<uint8_t>(v & 0xFF);
  return true;
}

}  // namespace

ViewState& State() { return S; }

void ResetState() { S = ViewState{}; }

void TakeColours(const plat::Args& args) {
  S.FT = 7;
  S.BT = 0;
  S.FS = 0;
  S.BS = 7;
  if (plat::BiosVideoMode() != 3) return;
  S.FT = 1;
  S.BT = 7;
  S.FS = 7;
  S.BS = 4;
  if (args.size() != 5) return;
  ColourValue(args[1], S.FT);
  ColourValue(args[2], S.BT);
  ColourValue(args[3], S.FS);
  ColourValue(args[4], S.BS);
}

void QV2Ascii(QVLine& s, bool /*inverse*/) {
  // Leading NULs after the line header are columns of indentation.
  while (s.text.len > 6 && s.text.s[6] == 0) {
    Delete(s.text, 7, 1);
    s.near = static_cast<int16_t>(s.near + 1);
  }
  s.len = static_cast<int16_t>(s.text.len - (s.is_eop ? 1 : 0));  // the paragraph mark is dropped
  const int16_t lang = QvL.Glob.Language;
  if (lang == 1 || lang == 2) {
    PStr r = Blanks(s.near - 1);
    r.Add(Copy(s.text, 7, s.len - 6));
    if (lang == 2) {
      // Hebrew is stored in display order from the right edge: the line ends
      // at the right edge of the line width, its indentation on the right.
      r = RevStr(r);
      int width = std::min<int>(QvL.Glob.Width, PStr::kMax);
      if (r.len < width) r = Blanks(width - r.len) + r;
    }
    s.text = r;
  }
  docformat::XlateStr(s.text, S.table);
}

void ConvertDocument() {
  docformat::BuildLongXtable(S.table, docformat::TableType::AsciiTable);
  plat::Rewrite(S.acf, kAsciiFile, true);
  S.scratchMade = true;
  plat::Reset(QvL.qvf, S.qvfile.View());
  InitQV5(S.Line, S.qvfile, S.EoWf);

  S.PageIn = 1;
  S.pointPage.assign(2, 0);  // pointPage[1] = 0
  S.offset = 0;
  S.maxlines = 0;
  S.lineIn = 0;
  // The first pass works on the line the header read left (none when the
  // body is empty).
  while (!S.EoWf) {
    QVLine& l = S.Line;
    // Command records, margin-text lines (type 2) and ruler lines (type 3)
    // are not shown.
    if (l.text.At(7) != 0xC0 && (l.mode == 1 || l.mode > 3)) {
      QV2Ascii(l, false);
      plat::WriteLn(S.acf, l.text.View());
      ++S.lineIn;
      ++S.maxlines;
      S.offset += l.text.len + 2;
      if (S.lineIn % kPageLines == 0) {
        ++S.PageIn;
        S.pointPage.push_back(S.offset);
      }
    }
    ReadQV(l, S.EoWf);
  }
  S.maxoffset = std::max(0, QvL.Glob.Width - 80);
  S.Xoffset = S.maxoffset;  // the view starts scrolled fully to the right
  plat::Close(QvL.qvf);
  plat::WriteLn(S.acf, "");
  plat::Close(S.acf);
}

}  // namespace qvview

int QvviewMain(const plat::Args& args) {
  using namespace qvview;
  ResetState();
  zph_xt::Init();
  zph_xt1::Init();
  zph_DD::Init();
  QvLInit();
  if (args.empty() || args[0].empty()) {
    plat::ConErr("Usage: qvview document [FT BT FS BS]\r\n");
    return 0;
  }
  S.qvfile = PStr(args[0]);
  TakeColours(args);
  // "temp.asc" is created before the document is read: a document of that
  // very name would be emptied before it is shown.
  std::string docPath, scratchPath;
  if (plat::ResolveDosPath(S.qvfile.View(), false, docPath) == 0 &&
      plat::ResolveDosPath(kAsciiFile, true, scratchPath) == 0 && docPath == scratchPath) {
    plat::ConErr(std::string(kAsciiFile) +
                 " is the viewer's scratch file: copy the document to another name to view it\r\n");
    return 0;
  }
  // However the run ends (Esc, Ctrl-C, SIGTERM, SIGHUP, the end of the keys,
  // a run-time error), the scratch file it wrote goes with it.
  plat::AddExitProc([] {
    ViewState& v = State();
    if (!v.scratchMade) return;
    v.scratchMade = false;
    if (v.acf.IsOpen()) plat::TextClose(v.acf);
    if (v.atext.IsOpen()) plat::FileClose(v.atext);
    plat::FileErase(kAsciiFile);
  });
  ConvertDocument();
  RunPager();
  return 0;
}
