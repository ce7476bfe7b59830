// Printer output of the graphics programs: the destination of the printer
// bytes (a parallel or serial port, or an output file), the dispatch of every
// printer operation on the printer letter ('C' the ISO 6429 driver, 'H' the
// PCL driver), decimal and resolution texts, work-file names beside a graph
// file, the graph type of an extension, bitmap inversion and the checks of
// the printer and mode letters.
//
// QVTG uses all of it; QVBM only the letter check, the work-file names, the
// graph type, the resolution text and the inversion (and the verbosity level
// for their messages): it selects no output and sends nothing.
//
// Every operation that can fail returns -1 for failure and another value (as
// a rule 1) for success; callers test for -1 only.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace graphics {

// ---- Messages ----
// Each message carries the level from which it shows: `above` 0 shows it when
// the verbosity level is above 0, 1 above 1, 2 above 2; kAlways at every level.
constexpr int kAlways = INT_MIN;
bool Shown(int above);
// The text as it stands (a '%' in it is printed).
void GMsg(int above, const char* text);
// A printf format.
void GMsgf(int above, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// ---- Module state ----
constexpr uint8_t kOutputPort = 1;
constexpr uint8_t kOutputFile = 2;
constexpr std::size_t kNumberTextSize = 12;  // ten digits of a 32-bit value and the zero
constexpr std::size_t kTempNameSize = 68;    // at most 67 characters and the zero
constexpr int kTempNameScan = 64;            // characters of the source looked at for the '.'

struct PrnOutState {
  // Output settings, set by the printing program before the first byte.
  uint8_t outputKind = kOutputPort;  // 1 port; anything else the output file
  char portLetter = 'L';             // 'L'/'l' parallel; any other letter serial
  char portDigit = '1';              // '1'..'3': port number (digit AND 0x0F) - 1
  plat::File outFile;                // the output file (output kind 2)
  int16_t level = 0;                 // verbosity level
  // Graph placement, written by the graph-command parser for each graph.
  bool absPos = false;    // the command began with '$' and its position was read
  int16_t x_pos = 0;      // mm
  int16_t y_pos = 0;      // mm
  int16_t moveAfter = 0;  // mm after the graph: > 0 right, < 0 left
  // The PCL driver's raster mode character ('1': raster at the cursor).
  char rasterMode = '1';
  // Scratch: the number text of the call that fills it.
  char numText[kNumberTextSize] = {};
};

extern PrnOutState PrnOut;
// Resets the module state (closing an output file left open).
void PrnOutInit();

// ---- Output ----
// Sends the zero-ended text without its terminator; 1 or -1.
int SendString(const char* text);
// Output kind 1: SendToPort; otherwise SendToFile. A count of 0 (or below)
// sends nothing and succeeds.
int SendBytes(const void* bytes, int n);
// The n bytes to the port, one at a time. 1; -1 when a byte cannot reach the
// port's device or file at all (the port's printer status is never looked at).
int SendToPort(const uint8_t* bytes, int n);
// One write of the n bytes to the output file; a short write: " ERROR writing
// to output file!!!\n" (always), -1; else 1.
int SendToFile(const uint8_t* bytes, int n);

// ---- Texts ----
// Decimal text of the value into `text` (kNumberTextSize bytes): no sign, no
// leading zeros. A negative value gives "0", the warning "WARNING! number < 0
// ! (%d)\n" (> 1) and -1.
int NumberToText(int32_t value, char* text);
// 75, 100, 150 and 300 as their digits; any other value "300" with "ERROR!
// unsupported resolution (default = 300)\n" (> 0). `text` holds 4 bytes.
void ResolutionText(char* text, int res);
// Index of the file name in a path: after its last '/' or '\', else 0.
int FileNameStart(const char* path);
// The work-file name beside the source: the source up to and including the
// first '.' of its file name (the part after the last '/' or '\'; looked
// for in the source's first 64 characters), then the three characters of
// `ext`, or, when `ext` begins with 'X', the source's own first three
// characters after that '.'. `result` holds kTempNameSize bytes. A source
// whose file name has no '.' there, or begins with it: "ERROR!!! ilegal
// input file name!\n" (always) and the program ends with exit code -1.
void MakeTempName(const char* source, char* result, const char* ext);
// Complements each of the n bytes.
void InvertBytes(uint8_t* bytes, int n);

// Graph types by extension.
constexpr int kGraphTiff = 1;   // "tif" or empty
constexpr int kGraphPic = 2;    // "pic"
constexpr int kGraphHpgl = 3;   // "hpg"
constexpr int kGraphOther = 4;  // anything else: a converted or raw print file
// The letters A-Z compared without regard to case; nothing else is folded.
int GraphTypeOf(const char* ext);

// 'A'/'a' 'A', 'C'/'c' 'C', 'H'/'h' 'H'; anything else 0.
char NormalizePrinterLetter(char c);
// 'D'/'d' 'D', 'I'/'i' 'I'; anything else 0.
char NormalizeModeLetter(char c);

// ---- Dispatch by printer letter ('C' ISO 6429, 'H' PCL) ----
// The operations of one printer driver, as the driver itself answers them.
struct PrinterDriver {
  int (*init)();
  int (*saveCursor)();
  int (*restoreCursor)();
  int (*moveAfterGraph)();
  int (*setFont)(char font);
  int (*moveAbsolute)(int16_t x, int16_t y);
  int (*moveRelative)(int16_t x, int16_t y);
  int (*moveColumns)(int n, int code);
  int (*moveRows)(int n, int code);
};
// The driver of the letter; nullptr for any other letter.
const PrinterDriver* PrinterDriverOf(char prn);

// Any other letter: "ERROR! unknown printer type!\n" (> 0), -1, nothing sent.
int PrinterInit(char prn);
int PrinterSaveCursor(char prn);
int PrinterRestoreCursor(char prn);
// 2 on success. A move of 0 sends nothing.
int PrinterMoveAfterGraph(char prn);
// The font change does nothing on either printer.
int PrinterSetFont(char font, char prn);
// To x_pos, y_pos of the placement state.
int PrinterMoveAbsolute(char prn);
// Right by x mm and down by y mm; a driver failure adds "ERROR setting cursor
// position!\n" (always).
int PrinterMoveRelative(char prn, int16_t x, int16_t y);
// Direction code 4 right, any other left; columns of characters.
int PrinterMoveColumns(int code, int n, char prn);
// Direction code 6 up, any other down; lines.
int PrinterMoveRows(int code, int n, char prn);

}  // namespace graphics
