// QVBM's main program: the command line, the work files beside the graph
// file, the questions of a Lotus PIC graph, the Esc stop and the end of the
// run, with the in-place replacement of a captured print file.
#include "graphics/qvbm.h"

#include <cstring>
#include <string>

#include "graphics/ccitt.h"
#include "graphics/conin.h"
#include "graphics/graphfiles.h"
#include "graphics/pclfilter.h"
#include "graphics/pic.h"
#include "platform/keyboard.h"

namespace graphics {

QvbmState Qvbm;

void QvbmInit() {
  Qvbm.printer = 'H';
  Qvbm.graphType = 0;
  Qvbm.xres = Qvbm.yres = 300;
  Qvbm.widthMm = Qvbm.heightMm = 100;
  Qvbm.widthDots = Qvbm.heightDots = 0;
  Qvbm.xScale = Qvbm.yScale = 0;
  Qvbm.bytesPerRow = 0;
  Qvbm.img = TifImage{};
  Qvbm.run = QvbmRunFiles{};
  std::memset(Qvbm.stripOffsets, 0, sizeof Qvbm.stripOffsets);
  std::memset(Qvbm.stripByteCounts, 0, sizeof Qvbm.stripByteCounts);
  std::memset(Qvbm.inRow, 0, sizeof Qvbm.inRow);
  std::memset(Qvbm.outRows, 0, sizeof Qvbm.outRows);
  PrnOutInit();
  TifReaderInit();
  G3Init();
  PicInit();
  PclFilterInit();
}

int GetGraphType(const char* name) {
  // The extension is the file name's: a '.' of a directory does not count.
  int i = FileNameStart(name);
  while (i < kTempNameScan && name[i] != '\0' && name[i] != '.') ++i;
  if (i >= kTempNameScan || name[i] != '.') return 0;
  char ext[4] = {};
  ++i;
  for (int k = 0; k < 3 && i < kTempNameScan && name[i] != '\0'; ++k, ++i) ext[k] = name[i];
  return GraphTypeOf(ext);
}

int SnapResolution(long answer) {
  if (answer != 75 && answer != 100 && answer != 150 && answer != 300)
    GMsg(0, "WARNING! unsupported resolution! (use default)\n");
  if (answer <= 90) return 75;
  if (answer <= 120) return 100;
  if (answer <= 200) return 150;
  return 300;
}

int CheckSizeMm(long answer) {
  if (answer >= 10 && answer <= 300) return static_cast<int>(answer);
  GMsg(0, "ERROR! illegal size! (use default)\n");
  return 100;
}

void CheckEscStop() {
  if (!plat::KeyPressed()) return;
  uint8_t key = plat::ReadKey();
  if (key == 0) {  // an extended key: its scan code follows
    plat::ReadKey();
    return;
  }
  if (key != plat::key::kEsc) return;
  if (PrnOut.level <= 0) {
    plat::ConOut("terminated by user\n");
    plat::Halt(0);
  }
  ConDropWaitingKeys();
  plat::ConOut("\n do you want to exit ? (Y/N) ");
  // The answer is a word of the typed line (its line end echoed, as the
  // console's line input did); its first character counts.
  char answer[64];
  ConReadWord(answer, sizeof answer - 1);
  if (answer[0] == 'Y' || answer[0] == 'y') {
    plat::ConOut("terminated by user\n");
    plat::Halt(0);
  }
  plat::ConOut("continue...\n");
}

namespace {

// Reads one number answer; an answer that is not a number leaves 0.
long AskNumber(const char* question) {
  plat::ConOut(question);
  long v = 0;
  if (!ConReadNumber(&v)) v = 0;
  return v;
}

int16_t MmToDots(int mm, int res) { return static_cast<int16_t>(static_cast<double>(mm * res) / 25.4); }

// True when the two DOS names are one file (the platform matches names
// without regard to case).
bool SameFile(const std::string& a, const std::string& b) {
  std::string ha, hb;
  if (plat::ResolveDosPath(a, false, ha) != 0) return false;
  if (plat::ResolveDosPath(b, true, hb) != 0) return false;
  return ha == hb;
}

// The Lotus PIC questions and the picture sizes they give.
void AskPicSize() {
  int res = SnapResolution(AskNumber("enter graph resolution -->"));
  Qvbm.xres = Qvbm.yres = static_cast<int16_t>(res);
  Qvbm.widthMm = static_cast<int16_t>(CheckSizeMm(AskNumber("enter width of output image (in mm) -->")));
  Qvbm.heightMm = static_cast<int16_t>(CheckSizeMm(AskNumber("enter hight of output image (in mm) -->")));
  Qvbm.widthDots = MmToDots(Qvbm.widthMm, Qvbm.xres);
  Qvbm.heightDots = MmToDots(Qvbm.heightMm, Qvbm.yres);
  Qvbm.xScale = static_cast<float>(Qvbm.widthDots / 3200.0);
  Qvbm.yScale = static_cast<float>(Qvbm.heightDots / 2311.0);
  Qvbm.bytesPerRow = static_cast<int16_t>((Qvbm.widthDots + 7) / 8);
}

// The exit chain: a run ended by a stop signal (SIGINT, SIGTERM, SIGHUP)
// before its work was done erases the work files it made, and a captured
// print file set aside for its converted copy gets its name back (or, once
// the copy has its name, the file set aside goes).
void AtExit() {
  QvbmRunFiles& f = Qvbm.run;
  if (plat::StopRequested()) {
    if (!f.aside.empty()) {
      if (f.replaced)
        plat::FileErase(f.aside);
      else if (!plat::FileExists(f.graph))
        plat::FileRename(f.aside, f.graph);
    }
    if (!f.work.empty()) plat::FileErase(f.work);
    if (!f.text.empty()) plat::FileErase(f.text);
  }
  f = QvbmRunFiles{};
}

// Creates or truncates a work file; the exit chain knows it from now on.
int CreateWorkFile(plat::File& f, const char* name, std::string& known) {
  if (plat::FileCreate(f, name, plat::Share::Compat, true) != 0) return -1;
  known = name;
  return 0;
}

// Puts the converted copy in the graph file's place. The graph file is
// first renamed aside, so that it is never lost: when the copy cannot take
// its name it gets it back, and only then is the old file erased.
int ReplaceGraphFile(const std::string& graph, const char* work) {
  char aside[kTempNameSize];
  MakeTempName(graph.c_str(), aside, "$$$");
  if (SameFile(graph, aside)) MakeTempName(graph.c_str(), aside, "$$B");
  Qvbm.run.graph = graph;
  Qvbm.run.aside = aside;
  if (plat::FileRename(graph, aside) != 0) {
    Qvbm.run.aside.clear();
    GMsgf(kAlways, "ERROR-cant replace '%s' by its converted copy (file kept)\n", graph.c_str());
    plat::FileErase(work);
    return 255;
  }
  if (plat::FileRename(work, graph) != 0) {
    if (plat::FileRename(aside, graph) != 0)
      GMsgf(kAlways, "ERROR-cant replace '%s': the file is kept as '%s'\n", graph.c_str(), aside);
    else
      GMsgf(kAlways, "ERROR-cant replace '%s' by its converted copy (file kept)\n", graph.c_str());
    Qvbm.run.aside.clear();
    plat::FileErase(work);
    return 255;
  }
  // The copy has the graph's name; only the file set aside is left to go.
  Qvbm.run.work.clear();
  Qvbm.run.replaced = true;
  if (plat::FileErase(aside) != 0) GMsgf(kAlways, "WARNING! cant delete '%s'\n", aside);
  Qvbm.run.aside.clear();
  return 0;
}

// A captured print file that is already converted is refused before any
// work file is made; the file is read again from its start.
bool AlreadyConverted(plat::File& in) {
  uint8_t head[4];
  std::size_t got = 0;
  int err = plat::FileRead(in, head, sizeof head, &got);
  if (plat::FileSeek(in, 0) != 0) return false;  // the conversion's reads report it
  if (err != 0 || !IsConvertedPrintFile(head, got)) return false;
  GMsg(kAlways, "ERROR this file has already been converted\n");
  return true;
}

}  // namespace

int QvbmMain(const plat::Args& args) {
  QvbmInit();
  if (args.empty() || args.size() > 3) {
    GMsgf(kAlways, "          %s  \n", kQvbmUsage);
    return 255;
  }
  const std::string& graph = args[0];
  Qvbm.graphType = GetGraphType(graph.c_str());
  Qvbm.printer = NormalizePrinterLetter(args.size() >= 2 ? args[1][0] : 'H');
  if (Qvbm.printer == 0) {
    GMsg(kAlways, "ERROR - unknown printer!\n");
    return 255;
  }
  PrnOut.level = static_cast<int16_t>(args.size() >= 3 ? args[2][0] - '0' : 0);

  char workName[kTempNameSize];
  // The copy of a captured print file is made under a name of its own, to
  // take the file's place at the end: name.btm may be the bitmap of another
  // graph of that name, and would be the print file itself for name.btm.
  if (Qvbm.graphType == kGraphOther) {
    MakeTempName(graph.c_str(), workName, "$$W");
    if (SameFile(graph, workName)) MakeTempName(graph.c_str(), workName, "$$V");
  } else {
    MakeTempName(graph.c_str(), workName, "btm");
  }

  // The graph file is opened first, and a print file that will not be
  // converted is refused, before any work file is made: a mistyped name or a
  // refused file leaves the results of earlier runs as they are.
  plat::File in;
  if (plat::FileOpen(in, graph, plat::Access::Read, plat::Share::DenyWrite) != 0) {
    GMsgf(kAlways, "ERROR-cant open input file '%s'\n", graph.c_str());
    return 255;
  }
  const bool printFile = Qvbm.graphType != kGraphPic && Qvbm.graphType != kGraphTiff;
  if (printFile && (Qvbm.printer == 'C' || AlreadyConverted(in))) return 255;

  Qvbm.run = QvbmRunFiles{};
  plat::AddExitProc(AtExit);
  plat::File work;
  if (CreateWorkFile(work, workName, Qvbm.run.work) != 0) {
    GMsgf(kAlways, "ERROR-cant open temporary bitmap file '%s'\n", workName);
    return 255;
  }

  bool workWriteFailed = false;
  if (Qvbm.graphType == kGraphPic) {
    char textName[kTempNameSize];
    MakeTempName(graph.c_str(), textName, "txt");
    plat::File text;
    if (CreateWorkFile(text, textName, Qvbm.run.text) != 0) {
      GMsgf(kAlways, "ERROR-cant open temporary text file '%s'\n", textName);
      return 255;
    }
    AskPicSize();
    GMsg(0, "CONVERTING . . .   <ESC> to exit\n");
    uint8_t hdr[kBitmapHeaderBytes];
    PutBitmapHeader(hdr, {Qvbm.xres, Qvbm.yres, Qvbm.widthDots, Qvbm.heightDots});
    if (DosWrite(work, hdr, sizeof hdr) != static_cast<int>(sizeof hdr)) {
      GMsg(kAlways, "ERROR in writing header to ' file !\n");
      return 255;
    }
    PicRaster raster;
    raster.xres = Qvbm.xres;
    raster.yres = Qvbm.yres;
    raster.heightDots = Qvbm.heightDots;
    raster.bytesPerRow = Qvbm.bytesPerRow;
    raster.xScale = Qvbm.xScale;
    raster.yScale = Qvbm.yScale;
    ConvertPic(in, work, text, raster, Qvbm.printer, CheckEscStop);
    if (plat::FileClose(text) != 0) GMsg(kAlways, "ERROR in writing text to text data file!\n");
  } else if (Qvbm.graphType == kGraphTiff) {
    GMsg(0, "CONVERTING . . .   <ESC> to exit\n");
    ConvertTiff(in, work);
  } else {
    GMsg(0, "CONVERTING . . .   <ESC> to exit\n");
    if (ConvertPrintFile(in, work, Qvbm.printer) == -1) {
      plat::FileClose(in);
      plat::FileClose(work);
      plat::FileErase(workName);
      return 255;
    }
  }

  GMsg(0, "\nprogram terminated\n");
  plat::FileClose(in);
  // The conversion is done: a stop from here on keeps the work files.
  if (Qvbm.graphType != kGraphOther) Qvbm.run = QvbmRunFiles{};
  if (plat::FileClose(work) != 0) {
    GMsg(kAlways, "ERROR in writing data to output file\n");
    workWriteFailed = true;
  }
  if (Qvbm.graphType == kGraphOther || Qvbm.graphType == kGraphHpgl) {
    // A converted print file that did not reach the disk whole must not
    // stand for the graph.
    if (workWriteFailed) {
      plat::FileErase(workName);
      return 255;
    }
    if (Qvbm.graphType == kGraphOther) return ReplaceGraphFile(graph, workName);
  }
  return 0;
}

}  // namespace graphics
