// EZwindow's file picker: a name field with the list of the directory's
// entries of one extension below it.
//
// In the picker Up / Down move through the list (scrolling it past its 11
// rows), Enter on an empty name takes the highlighted entry into the field
// and Enter on a name accepts it, Esc gives up (an empty name).
#pragma once

#include <array>
#include <string_view>

#include "docformat/pstring.h"

namespace textwin {

constexpr int MaxFileName = 30;
constexpr int kNameStr = 8;    // NameStr: at most 8 characters
constexpr int kListRows = 11;  // rows the list shows
// The names of a directory search, entry i (1..30) at index i - 1; an empty
// entry ends the list.
using FileNameArray = std::array<PStr, MaxFileName>;

// The names (the part before the '.', at most 8 characters) of the entries
// that dir + "*." + ext finds, in the order of the search; at most 30. A
// directory that cannot be searched gives an empty list. With a filter, only
// the entries whose whole name before the '.' it accepts are listed.
using NameFilter = bool (*)(std::string_view base);
void ListFiles(std::string_view dir, std::string_view ext, FileNameArray& list, NameFilter accept = nullptr);

// One row of the list (current window): a blank and the name, the rest of
// the row cleared; the selected row in reverse.
void ShowListLine(const PStr& name, int row, bool selected);

// The list window at absolute (x, y)-(x + 11, y + 12) beside the name field,
// which is the current window (a field of 8 characters at its column 1,
// row 1). name starts as start; the name chosen, or empty.
void PickFromList(PStr& name, const PStr& start, const FileNameArray& list, uint8_t x, uint8_t y);

// The whole picker at the cursor: a name field of 10 columns there and the
// list one row below, 4 columns in.
// The filter, when given, chooses the names the list shows.
void FileDialog(PStr& name, std::string_view dir, const PStr& start, std::string_view ext, NameFilter accept = nullptr);

// FileDialog with an empty start name, in dir / in the current directory.
void PickFileIn(PStr& name, std::string_view dir, std::string_view ext, NameFilter accept = nullptr);
void PickFile(PStr& name, std::string_view ext);

}  // namespace textwin
