// qvcont: the table-of-contents generator (main block QVcont).
//
// The documents are read through the line reader; every line it returns goes
// to its contents filter (SendCont), which writes the contents lines to the
// output. Page numbers are the reader's. The document is written under the
// output's work name and put in place only when it is finished
// (lists/listoutput.h): a failed run leaves the earlier output as it was.
#include "lists/qvcont.h"

#include <string>

#include "docformat/pstring.h"
#include "docformat/qvl.h"
#include "docformat/xtable.h"
#include "lists/listoutput.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "textwin/ezwindow.h"

void (*QvcontStatusProbe)() = nullptr;

namespace {

// The status window: columns 19 to 60, rows 12 to 18, double-line border.
constexpr uint8_t kStatusWindow = 1;

// One line of text in the current window.
void Show(const PStr& text) {
  plat::WriteLn(text.View());
  if (QvcontStatusProbe) QvcontStatusProbe();
}

void OpenStatusWindow() {
  using namespace textwin;
  winit();
  PStr title;
  title.Add(0xB5);  // the border pieces on either side of the title
  title.Add(" TABLE OF CONTENTS ");
  title.Add(0xC6);
  wdefine(kStatusWindow, 19, 12, 60, 18, 1, dblbox, title, stringHdr(""), 7, 0, 0, 7);
  wopen(kStatusWindow);
}

// The run's own state: the command line and the list file.
struct QvcontState {
  PStr listName, outName, dir;
  bool fromOwnHeader = false;  // flag 'T': pages from each document's own header
  plat::TextFile listf;
  QVLine line;
};

}  // namespace

int QvcontMain(const plat::Args& args) {
  // Module starts in dependency order: windows (screen and cursor with them),
  // translation table, line reader. The output's exit handler goes first, so
  // that it runs after the screen is back.
  lists::ListOutputInit();
  textwin::EzWindowStart();
  zph_xt::Init();
  QvLInit();
  if (args.size() < 2) {
    plat::ConErr("Usage: qvcont list output flag directory\r\n");
    return 0;
  }
  OpenStatusWindow();

  QvcontState st;
  auto arg = [&](std::size_t i) { return i < args.size() ? PStr(args[i]) : PStr(); };
  st.listName = arg(0);
  st.outName = arg(1);
  PStr flag = arg(2);
  st.dir = arg(3);
  unsigned char f = flag.At(1);
  st.fromOwnHeader = f == 'T' || f == 't';
  QvL.idx_page = st.fromOwnHeader;

  lists::OpenOutput(QvL.tocf, (st.dir + st.outName).View());
  plat::Reset(st.listf, st.listName.View());
  Show(PStr());

  PStr name;
  while (!plat::TextEof(st.listf)) {
    std::size_t n = 0;
    plat::ReadLn(st.listf, name.s, &n);
    name.len = static_cast<uint8_t>(n);
    if (name.Empty()) break;
    PStr full = st.dir + name;
    Show(full);
    plat::Reset(QvL.qvf, full.View());
    InitQV(st.line, QvL.tocf, st.outName);
    bool eofile = false;
    for (;;) {
      ReadQV(st.line, eofile);
      if (eofile) break;
      SendCont(st.line);
    }
    plat::Close(QvL.qvf);
  }
  plat::Close(st.listf);

  plat::WriteLn(QvL.tocf, "");  // the empty end record
  lists::PublishOutput();
  textwin::wclose(kStatusWindow);
  textwin::wdispose(kStatusWindow);
  return 0;
}
