// Printing one graph at the printer's position or at the command's absolute
// position: TIFF and Lotus PIC graphs from the graph bitmap and graph text
// files (graphfiles.h) as raster graphics and positioned strings, HP-GL
// graphs inside the PCL sequences that switch to HP-GL/2 and back, any other
// file (a converted print file, a raw printer file) copied as it stands. In a
// Hebrew document a graph without an absolute position is drawn to the left
// of the current position.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "graphics/conin.h"
#include "graphics/graphfiles.h"
#include "graphics/iso6429.h"
#include "graphics/pcl.h"
#include "graphics/prnout.h"
#include "graphics/qvtg.h"
#include "platform/keyboard.h"

namespace graphics {

namespace {

constexpr uint8_t kEndOfText = 0x1A;

bool HebrewShift() { return Qvtg.language == 'H' && !PrnOut.absPos; }

// Reads exactly n bytes: 1, 0 when fewer came (end of file), -1 on an error.
int ReadExactly(plat::File& f, void* buf, std::size_t n, std::size_t* got) {
  *got = 0;
  if (plat::FileRead(f, buf, n, got) != 0) return -1;
  return *got == n ? 1 : 0;
}

// Block copy: up to 2048 bytes a read; a last, short block loses a final
// 0x1A. A failed send or read ends the copy with -1. Only what the file held
// when the copy began is sent: a graph file that is the port's own output
// file grows as it is sent and would be copied into itself for ever.
int CopyBlocks(plat::File& f) {
  int64_t size = 0, pos = 0;
  if (plat::FileSize(f, &size) != 0 || plat::FileTell(f, &pos) != 0) {
    GMsg(kAlways, " ERROR in reading input file!\n");
    return -1;
  }
  for (int64_t left = size - pos; left > 0;) {
    const auto want = static_cast<std::size_t>(std::min<int64_t>(left, static_cast<int64_t>(kBlockBytes)));
    std::size_t got = 0;
    if (plat::FileRead(f, Qvtg.block, want, &got) != 0) {
      GMsg(kAlways, " ERROR in reading input file!\n");
      return -1;
    }
    if (got == 0) return 1;
    left -= static_cast<int64_t>(got);
    if (got < kBlockBytes && Qvtg.block[got - 1] == kEndOfText) --got;
    if (SendBytes(Qvtg.block, static_cast<int>(got)) == -1) return -1;
  }
  return 1;
}

// Esc once per bitmap row.
void RowEscCheck() {
  if (!plat::KeyPressed()) return;
  if (plat::ReadKeyCode() != plat::key::kEsc) return;
  AskStop("          do you want to exit ? (Y/N)   ", "terminated by user\n");
}

}  // namespace

int16_t BitmapMm(int dots, int res) {
  // A resolution of 0 or below gives no size: the default 300 stands in.
  if (res <= 0) res = 300;
  long double mm = static_cast<long double>(dots) / res * static_cast<long double>(25.4) + 1.0L;
  if (mm > 32767.0L) return 32767;
  if (mm < -32768.0L) return -32768;
  return static_cast<int16_t>(mm);
}

int PrintGraph(char prn_ch, char kind, const char* ext) {
  QvtgState& q = Qvtg;
  char name[kTempNameSize];
  if (kind == 'H') {
    MakeTempName(q.base, name, "HPG");
    plat::File f;
    if (plat::FileOpen(f, name, plat::Access::Read, plat::Share::DenyWrite) != 0) {
      GMsgf(kAlways, " ERROR-cant open temporary text file '%s'\n", name);
      return -1;
    }
    GMsg(1, "printing HPGL data . . .\n");
    return PrintHpgl(prn_ch, f);
  }
  if (kind == 'O') {
    // The base name (up to 64 characters) and the extension (up to 3).
    char full[sizeof q.base + sizeof q.ext];
    std::size_t b = strnlen(q.base, sizeof q.base - 1), e = strnlen(ext, 3);
    std::memcpy(full, q.base, b);
    std::memcpy(full + b, ext, e);
    full[b + e] = '\0';
    MakeTempName(full, name, "XXX");
    plat::File f;
    if (plat::FileOpen(f, name, plat::Access::Read, plat::Share::DenyWrite) != 0) {
      GMsgf(kAlways, " ERROR-cant open temporary text file '%s'\n", name);
      return -1;
    }
    uint8_t hdr[kPrintHeaderBytes];
    std::size_t got = 0;
    if (ReadExactly(f, hdr, sizeof hdr, &got) != 1) {
      GMsg(kAlways, " ERROR in reading header from '%' file !\n");
      return -1;
    }
    if (!IsConvertedPrintFile(hdr, sizeof hdr)) {
      plat::FileSeek(f, 0);
      GMsg(1, "printing data . . .\n");
      return CopyRaw(prn_ch, f);
    }
    int w = 0, h = 0;
    GetPrintSize(hdr, &w, &h);
    q.widthMm = PrintDotsToMm(w);
    q.heightMm = PrintDotsToMm(h);
    if (prn_ch == 'H') {
      if (HebrewShift()) PclMoveHorizontal(q.widthMm, '-');
      if (PclMoveToGraphPos() == -1) {
        GMsg(0, "ERROR in moving cursor before graph!\n");
        return -1;
      }
    }
    GMsg(1, "printing data . . .\n");
    if (CopyRaw(prn_ch, f) == -1) return -1;
    if (prn_ch == 'H' && HebrewShift()) PclMoveHorizontal(q.widthMm, '+');
    return 1;
  }

  // 'T' and 'P': the graph bitmap file, and for 'P' the graph text file.
  char textName[kTempNameSize];
  MakeTempName(q.base, name, "BTM");
  MakeTempName(q.base, textName, "TXT");
  plat::File bm, txt;
  if (plat::FileOpen(bm, name, plat::Access::Read, plat::Share::DenyWrite) != 0) {
    GMsgf(kAlways, " ERROR-cant open temporary bitmap file '%s'\n", name);
    return -1;
  }
  if (kind == 'P' && plat::FileOpen(txt, textName, plat::Access::Read, plat::Share::DenyWrite) != 0) {
    GMsgf(kAlways, " ERROR-cant open temporary text file '%s'\n", textName);
    return -1;
  }
  GMsgf(0, "          printing graph '%s' !!!   \n", q.base);
  uint8_t hdr[kBitmapHeaderBytes];
  std::size_t got = 0;
  if (ReadExactly(bm, hdr, sizeof hdr, &got) != 1) {
    GMsg(kAlways, " ERROR in reading header from '%' file !\n");
    return -1;
  }
  BitmapHeader h = GetBitmapHeader(hdr);
  q.xres = h.xres;
  q.yres = h.yres;
  q.width = h.width;
  q.rows = h.rows;
  q.rowBytes = BitmapRowBytes(h.width);
  q.widthMm = BitmapMm(h.width, h.xres);
  q.heightMm = BitmapMm(h.rows, h.yres);
  PrnOut.rasterMode = '1';
  GMsgf(2, "Xres=%d, Yres=%d\n", q.xres, q.yres);
  GMsgf(2, "width (dots)=%d, hight (dots)=%d \n", q.width, q.rows);
  GMsgf(2, "width (mm)=%d, hight (mm)=%d \n", q.widthMm, q.heightMm);
  GMsgf(2, "no. of bytes in row=%d\n", q.rowBytes);
  GMsg(1, "printing graph bit map . . .\n");
  if (PrintBitmap(prn_ch, bm, q.rows, q.rowBytes, q.xres, q.yres) == -1) return -1;
  if (kind == 'T') return 1;
  GMsg(1, "printing graph text . . .\n");
  return PrintGraphTexts(prn_ch, txt);
}

int PrintBitmap(char prn_ch, plat::File& f, int rows, int rowBytes, int xres, int yres) {
  QvtgState& q = Qvtg;
  GMsg(2, "begin of printing graph bit map !!!\n");
  if (rowBytes > static_cast<int>(kBlockBytes)) {
    // Rows of more than 16,384 dots do not fit the row buffer.
    GMsgf(kAlways, " ERROR! bitmap rows of %d bytes are longer than %d!\n", rowBytes, static_cast<int>(kBlockBytes));
    return -1;
  }
  // Rows of no bytes (a width of 0 or below) hold no dots: however many the
  // header gives, none is sent (each would cost the printer a command and the
  // file nothing).
  if (rowBytes <= 0) rows = 0;
  if (xres != yres) {
    GMsg(1, "WARNING! resolution in X axis and Y axis are different!");
    GMsg(1, " (use only X resolution)\n");
  }
  if (xres < 60 || xres > 600) xres = 300;
  char res[4];
  ResolutionText(res, xres);
  if (prn_ch == 'C' && IsoSetMode('I') == -1) {
    GMsg(kAlways, "ERROR changing printer mode to ISO !\n");
    return -1;
  }
  if (PrinterSaveCursor(prn_ch) == -1) {
    GMsg(0, "ERROR in saving cursor position\n");
    return -1;
  }
  if (prn_ch == 'H') {
    if (HebrewShift()) PclMoveHorizontal(q.widthMm, '-');
    if (PclMoveToGraphPos() == -1) {
      GMsg(0, "ERROR in moving cursor before graph!\n");
      return -1;
    }
    if (PclRasterResolution(res) == -1 || PclRasterStart() == -1) return -1;
    NumberToText(rowBytes, PrnOut.numText);
  } else {
    if (HebrewShift()) IsoMoveRelativeDots(q.widthMm, 'j');
    if (IsoMoveToGraphPos() == -1) {
      GMsg(0, "ERROR while moving cursor before graph!!!\n");
      return -1;
    }
    // The printer takes as raster data exactly the bytes its header
    // announces: a file cut short announces only the rows it holds, so the
    // document after the graph is not taken for raster data.
    int32_t total = rows > 0 ? static_cast<int32_t>(rows) * rowBytes : 0;
    int64_t size = 0, pos = 0;
    if (rowBytes > 0 && plat::FileSize(f, &size) == 0 && plat::FileTell(f, &pos) == 0 && size - pos < total)
      total = static_cast<int32_t>((size - pos) / rowBytes * rowBytes);
    if (IsoRasterHeader(total, rowBytes, res) == -1) return -1;
  }
  if (q.image_attr == 1) GMsg(2, "-------reversed image bit map!!!\n");
  GMsg(2, "printing graphic file bit map ");
  for (int r = 0; r < rows; ++r) {
    GMsg(1, ".");
    RowEscCheck();
    std::size_t got = 0;
    if (ReadExactly(f, q.block, static_cast<std::size_t>(rowBytes), &got) != 1) {
      GMsg(kAlways, " ERROR in reading input file!\n");
      // The PCL printer is not left in raster graphics.
      if (prn_ch == 'H') PclRasterEnd();
      return -1;
    }
    if (q.image_attr == 1) InvertBytes(q.block, rowBytes);
    int sent = prn_ch == 'H' ? PclRasterRow(rowBytes, q.block) : IsoRasterRow(rowBytes, q.block);
    if (sent == -1) return -1;
  }
  if (prn_ch == 'H') {
    if (PclRasterEnd() == -1) return -1;
    if (HebrewShift()) PclMoveHorizontal(q.widthMm, '+');
  } else if (HebrewShift()) {
    IsoMoveRelativeDots(q.widthMm, 'a');
  }
  GMsg(2, "\n end of printing bit map file!\n");
  return 1;
}

int ReadGraphText(plat::File& f) {
  QvtgState& q = Qvtg;
  uint8_t head[kTextHeadBytes];
  std::size_t got = 0;
  if (plat::FileRead(f, head, sizeof head, &got) != 0) {
    GMsg(kAlways, "ERROR in read!!! (.txt file)\n");
    return -1;
  }
  if (got == 0) return -1;
  if (got < sizeof head) {
    GMsg(kAlways, "ERROR in reading from '.txt' (temporary) file!\n");
    return -1;
  }
  q.rec = GetTextRecordHead(head);
  int length = q.rec.length;
  if (length < 0) {
    // No extent to pass over: the texts end here.
    GMsg(kAlways, "ERROR! size of text string incorrect! (ignored)\n");
    return -1;
  }
  // The text into the string buffer; one too long for it is passed over
  // unkept, a block at a time.
  bool keep = length <= kMaxTextLength;
  while (length > 0) {
    std::size_t part =
        keep ? static_cast<std::size_t>(length) : std::min(static_cast<std::size_t>(length), kBlockBytes);
    if (ReadExactly(f, keep ? q.text : q.block, part, &got) != 1) {
      GMsg(kAlways, "ERROR in reading text from '.txt' (temporary) file!\n");
      return -1;
    }
    length -= static_cast<int>(part);
  }
  return 1;
}

int PrintGraphText(char prn_ch) {
  QvtgState& q = Qvtg;
  int length = q.rec.length;
  if (length < 1 || length > kMaxTextLength) {
    GMsg(kAlways, "ERROR! size of text string incorrect! (ignored)\n");
    return -1;
  }
  PrinterMoveRelative(prn_ch, q.rec.x, static_cast<int16_t>(q.heightMm - q.rec.y));
  int half = length / 2;
  bool horizontal = q.rec.direction == kTextHorizontal;
  bool vertical = q.rec.direction == kTextVertical;
  auto left = [&](int n) { PrinterMoveColumns(3, n, prn_ch); };
  auto up = [&](int n) { PrinterMoveRows(6, n, prn_ch); };
  switch (q.rec.alignment) {
    case 0:
      horizontal ? left(half) : up(half);
      break;
    case 1:
      if (vertical) up(half);
      break;
    case 2:
      if (horizontal) left(half);
      break;
    case 3:
      horizontal ? left(length) : up(half);
      break;
    case 4:
      horizontal ? left(half) : up(length);
      break;
    case 5:
      break;
    case 6:
      if (horizontal) left(length);
      break;
    case 7:
      if (vertical) up(length);
      break;
    case 8:
      horizontal ? left(length) : up(length);
      break;
    default:
      GMsg(kAlways, "WARNING! unknown text position spec! (ignored)\n");
      break;
  }
  if (vertical) return 1;
  if (SendBytes(q.text, length) == -1) {
    GMsg(kAlways, "ERROR while writing text string!\n");
    return -1;
  }
  return 1;
}

int PrintGraphTexts(char prn_ch, plat::File& f) {
  while (ReadGraphText(f) != -1) {
    if (PrnOut.absPos) {
      PrinterMoveAbsolute(prn_ch);
    } else {
      PrinterRestoreCursor(prn_ch);
      PrinterSaveCursor(prn_ch);
    }
    PrintGraphText(prn_ch);
  }
  return 0;
}

int PrintHpgl(char prn_ch, plat::File& f) {
  if (prn_ch == 'C') return -1;
  if (SendString("\x1b%1B") == -1) return -1;
  int copied = CopyBlocks(f);
  plat::FileClose(f);
  int closing = SendString("\x1b%0A");
  return copied == -1 ? -1 : closing;
}

int CopyRaw(char /*prn_ch*/, plat::File& f) {
  int copied = CopyBlocks(f);
  plat::FileClose(f);
  return copied;
}

}  // namespace graphics
