// EZwindow's help windows: on F1 the stored screen image of the topic whose
// key is HelpIndex is shown in a window until a key is pressed.
//
// Help file (read byte by byte):
//   bytes 0..1379  HFHeader: 20 topic records (HFHrecord) of 69 bytes:
//                    0  idx  16-bit little-endian: the topic's help key; 0 ends
//                    2  ptr  16-bit little-endian: offset of its screen image,
//                            counted from byte 1380
//                    4  x1, y1, x2, y2: the help window's screen rectangle
//                    8  hdr: length byte and 60 characters: its title
//   from 1380      the screen images: topic i's from 1380 + ptr(i) to
//                  1380 + ptr(i + 1), the cells of its rectangle (character,
//                  attribute) row by row, at most 4095 bytes.
// So the table holds at most 19 topics and a record with idx 0 whose ptr is
// the end of the last image.
#pragma once

#include <cstdint>
#include <string_view>

namespace textwin {

constexpr int kHelpHeaderBytes = 1380;
constexpr int kHelpRecordBytes = 69;
constexpr int kHelpImageMax = 4095;

// Loads HelpHdr from a help file's header and names it HelpFile: 0, or the
// DOS error of the open or read (the table is then as winit left it).
int LoadHelpFile(std::string_view name);

// The first topic record (1..20) whose idx is key; 0 when a record with idx 0
// comes first, or when no record has it.
int FindHelpRec(uint16_t key);
// Opens the help window of HelpIndex and paints its image (nothing when the
// key has no topic). A help file that cannot be opened or read ends the
// program with the DOS error number.
void DisplayHelp();
// Closes the help window.
void CloseHelp();
// F1: DisplayHelp, one key read straight from the keyboard, CloseHelp.
void HelpKey();

}  // namespace textwin
