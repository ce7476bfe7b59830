// EZwindow's pop-up menus: a framed window of items with hot letters that runs
// the action of the chosen item.
//
// Keys: Up / Down move (wrapping round), Home / End to the first / last item,
// a hot letter chooses its item at once, Enter chooses the current item, Esc
// cancels, F4 cancels this menu and every menu around it (ToRoot).
//
// Menus nest: each takes the next window number from 21 (MenuId) for its
// lifetime. The menu's window is (x, y)-(x + width + 3, y + rows + 3), width
// the longest item (at least 10), rows the item count or MenuFixedSize;
// items stand from row 2 of its text area, each behind a lead column.
#pragma once

#include <array>
#include <cstdint>

#include "docformat/pstring.h"
#include "textwin/ezwindow.h"

namespace textwin {

using StrPtr = const PStr*;
// Item texts of a menu: item i (1..11) at index i - 1.
using MenuArPtr = std::array<StrPtr, MaxMLine>;

// Lead character of the current item while the menu waits for a key.
constexpr uint8_t kMenuPointer = 16;

// The number of the chosen item (its action has run: procs[item - 1]), or 0
// when the menu was cancelled. With MenuAutoExec set no menu is shown: the
// action of start runs (when start > 0) and start is returned; with ToRoot
// set 0 is returned at once. count is at most MaxMLine; start outside
// 1..count starts on the first item.
int PopMenu(const MenuArPtr& items, const ProcArray& procs, int count, uint8_t x, uint8_t y, const PStr& title,
            const PStr& footer, int start);

// The hot letter of an item: its first character that upper-casing leaves
// unchanged (anything but 'a'..'z') and its position; the first character
// and position 1 when there is none.
void FindHotKey(const PStr& item, int& pos, uint8_t& ch);

// Draws item i at row i + 1 of the open menu (the current window): the lead
// character, the item, the rest of the row cleared, and the hot letter at
// position pos again in bright; a selected item in reverse without the
// bright hot letter.
void PaintMenuItem(const MenuArPtr& items, int pos, int i, bool selected, uint8_t lead);

}  // namespace textwin
