// EZcursor: the text cursor's shape (start and end scan line of the cell).
#pragma once

#include <cstdint>

namespace textwin {

// Cursor from scan line s to scan line e (BIOS video function 01h).
void SetCursorShape(uint8_t s, uint8_t e);
// Lines 1 to 15 (a block: insert mode) when flg is true, 7 to 15 when false.
void CursorOn(bool flg);
// Lines 32, 32: no cursor.
void CursorOff();

}  // namespace textwin
