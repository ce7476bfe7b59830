// EZcursor: the cursor shape through the BIOS.
#include "textwin/ezcursor.h"

#include "platform/screen.h"

namespace textwin {

void SetCursorShape(uint8_t s, uint8_t e) { plat::BiosSetCursorShape(s, e); }

void CursorOn(bool flg) {
  if (flg)
    SetCursorShape(1, 15);
  else
    SetCursorShape(7, 15);
}

void CursorOff() { SetCursorShape(32, 32); }

}  // namespace textwin
