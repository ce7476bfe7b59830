// doctext: the program body (ExportDocument) and the line conversion.
#include "docutil/doctext.h"

#include <algorithm>
#include <string>

#include "docformat/pstring.h"
#include "platform/files.h"

namespace doctext {

namespace {

struct DoctextState {
  docformat::Xtable table{};
  PStr input, output, flag, dir;
  bool reverse = false;
  plat::TextFile outf;
  QVLine line;
};

DoctextState S;

PStr Blanks(int n) {
  PStr r;
  r.SetLength(std::clamp(n, 0, PStr::kMax));
  std::fill(r.s, r.s + r.len, ' ');
  return r;
}

PStr Arg(const plat::Args& args, std::size_t i) { return i < args.size() ? PStr(args[i]) : PStr(); }

// The directory both files are named in, ending with '\'.
PStr Directory(const PStr& given) {
  PStr d = given;
  if (d.Empty()) {
    char drive = plat::CurrentDrive();
    if (drive != 0) {
      d.Add(static_cast<unsigned char>(drive));
      d.Add(':');
      d.Add(plat::CurrentDir());
    }
  }
  if (!d.Empty() && d.At(d.len) != '\\') d.Add('\\');
  return d;
}

}  // namespace

docformat::Xtable& Table() { return S.table; }

void ExportLine(QVLine& line, bool reverse) {
  while (line.text.len > 6 && line.text.s[6] == 0) {
    Delete(line.text, 7, 1);
    line.near = static_cast<int16_t>(line.near + 1);
  }
  line.len = static_cast<int16_t>(line.text.len - (line.is_eop ? 1 : 0));  // no paragraph mark
  const int16_t lang = QvL.Glob.Language;
  if (lang == 1 || (lang == 2 && !reverse)) {
    PStr r = Blanks(line.near - 1);
    r.Add(Copy(line.text, 7, line.len - 6));
    line.text = r;
  } else if (lang == 2) {
    // Blanks up to the far margin, then the whole reversed: the text ends at
    // column far of a right-to-left line.
    PStr r = Copy(line.text, 7, line.len - 6);
    r.Add(Blanks(line.far - line.len + 6));
    line.text = RevStr(r);
  }
  docformat::XlateStr(line.text, S.table);
}

}  // namespace doctext

int DoctextMain(const plat::Args& args) {
  using namespace doctext;
  S = DoctextState{};
  zph_xt::Init();
  QvLInit();
  docformat::BuildShortXtable(S.table, docformat::TableType::AsciiTable);
  if (args.size() < 2 || args[0].empty() || args[1].empty()) {
    plat::ConErr("Usage: doctext input output [flag [directory]]\r\n");
    return 0;
  }
  S.input = Arg(args, 0);
  S.output = Arg(args, 1);
  S.flag = Arg(args, 2);
  if (S.flag.Empty()) S.flag = "F";
  S.reverse = (S.flag.At(1) & 0xDF) == 'T';
  S.dir = Directory(Arg(args, 3));

  const PStr inName = S.dir + S.input, outName = S.dir + S.output;
  // Creating the copy would empty the document it is made from.
  std::string inPath, outPath;
  if (plat::ResolveDosPath(inName.View(), false, inPath) == 0 &&
      plat::ResolveDosPath(outName.View(), true, outPath) == 0 && inPath == outPath) {
    plat::ConErr("doctext: the output " + outName.Str() + " is the document itself\r\n");
    return 0;
  }
  // The document is opened first, so that a name that cannot be read leaves
  // an existing output as it was.
  plat::Reset(QvL.qvf, inName.View());
  plat::Rewrite(S.outf, outName.View());
  bool eofile = false;
  InitQV5(S.line, S.output, eofile);
  while (!eofile) {
    if (S.line.text.At(7) != 0xC0) {
      ExportLine(S.line, S.reverse);
      plat::WriteLn(S.outf, S.line.text.View());
    }
    ReadQV(S.line, eofile);
  }
  plat::Close(QvL.qvf);
  plat::WriteLn(S.outf, "");
  plat::Close(S.outf);
  return 0;
}
