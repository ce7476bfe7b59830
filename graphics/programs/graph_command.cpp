// The graph command between the graphics indicator characters:
//   [ '$' x ',' y ',' ] name [ ',' ( 'N' | 'P' ) [ ',' [ '+' | '-' ] mm ] ]
// One read index, shared by the parser's operations, walks the command text.
#include <cstring>

#include "graphics/prnout.h"
#include "graphics/qvtg.h"

namespace graphics {

namespace {

// Parses one graph command held in Qvtg.cmd by moving Qvtg.ri forward as characters are accepted.
// ParseGraphCommand resets the index, then takes the optional position through GET_ABSPOS, the
// name, the polarity letter and the optional move through ParseMoveAfter; both helpers read digits
// with ParseNumber. Results land in Qvtg, PrnOut and the caller's name and ext buffers, so the
// order of calls follows the order of the text.
char At() { return Qvtg.cmd[Qvtg.ri]; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Reads up to n digits and fails only when one more follows: with n = 3, "123," gives 123, while
// "1234" gives -1 with the index left on the '4'. No digit at all gives 0. No sign is read, so -1
// cannot be a parsed value.
int ParseNumber(int n) {
  int value = 0;
  for (int digits = 0; IsDigit(At()); ++digits) {
    if (digits == n) {
      GMsg(1, "ERROR in command string specification!\n");
      return -1;
    }
    value = value * 10 + (At() - '0');
    ++Qvtg.ri;
  }
  return value;
}

// Both commas are required and consumed, which leaves the index on the first character of the
// name. x_pos is stored before y is parsed, so a failure can leave it changed.
int GET_ABSPOS() {
  int x = ParseNumber(3);
  if (x == -1) return -1;
  PrnOut.x_pos = static_cast<int16_t>(x);
  if (At() != ',') {
    GMsg(1, "ERROR in command string (',' expected)!\n");
    return -1;
  }
  ++Qvtg.ri;
  int y = ParseNumber(3);
  if (y == -1) return -1;
  PrnOut.y_pos = static_cast<int16_t>(y);
  if (At() != ',') {
    GMsg(1, "ERROR in command string (',' expected)!\n");
    return -1;
  }
  ++Qvtg.ri;
  GMsgf(2, "GET_ABSPOS: x_pos=%d, y_pos=%d\n", PrnOut.x_pos, PrnOut.y_pos);
  return 1;
}

int ParseMoveAfter() {
  int sign = 1;
  if (At() == '+') {
    ++Qvtg.ri;
  } else if (At() == '-') {
    sign = -1;
    ++Qvtg.ri;
  } else {
    GMsg(1, "WARNING! '+' or '-' expected. (default='+')\n");
  }
  int number = ParseNumber(3);
  // A number that is too long becomes no move, not a failure of the command.
  if (number == -1) number = 0;
  return sign * number;
}

int ParseGraphCommand(char* name, char* ext) {
  QvtgState& q = Qvtg;
  q.ri = 0;
  GMsg(1, "\n processing command string!\n");
  if (At() == '$') {
    ++q.ri;
    if (GET_ABSPOS() == 1) {
      PrnOut.absPos = true;
    } else {
      GMsg(1, "WARNING- illegal graph position specification");
      GMsgf(1, " (%s).\n   current position will be used\n", q.cmd);
      PrnOut.absPos = false;
    }
  } else {
    PrnOut.absPos = false;
  }

  // The graph name, up to the end of the text or a ','.
  std::size_t n = 0;
  int afterDot = -1;  // index in the name after the last '.' of its file name
  while (At() != '\0' && At() != ',' && n < kCommandMax) {
    name[n] = At();
    if (name[n] == '.') afterDot = static_cast<int>(n) + 1;
    // "v1.2/bar" therefore has no extension, whereas "a.b.tif" splits at its last '.'.
    if (name[n] == '/' || name[n] == '\\') afterDot = -1;  // a directory's '.' is no extension
    ++n;
    ++q.ri;
  }
  name[n] = '\0';
  if (n == kCommandMax || n == 0 || (At() != '\0' && At() != ',')) return -1;

  // The base keeps its '.': "bar.tif" gives "bar." and "tif".
  std::size_t baseLen = afterDot < 0 ? n : static_cast<std::size_t>(afterDot);
  std::memcpy(q.base, name, baseLen);
  q.base[baseLen] = '\0';
  if (afterDot < 0 || name[afterDot] == '\0') {
    ext[0] = '\0';
    GMsg(1, "WARNING- graphic file name has no extention (default is 'TIF')\n");
  } else {
    std::size_t k = 0;
    for (; k < 3 && name[afterDot + k] != '\0'; ++k) ext[k] = name[afterDot + k];
    ext[k] = '\0';
    if (name[afterDot + k] != '\0') GMsg(1, "WARNING- graphic file extention to long (truncated)\n");
  }

  if (At() == '\0') {
    // No options: a positive graph without a move after it.
    GMsg(1, "WARNING- 'N' or 'P' expected. (default='P')\n");
    q.image_attr = 0;
    PrnOut.moveAfter = 0;
    return 1;
  }
  ++q.ri;  // the ','
  char np = At();
  if (np == 'N' || np == 'n') {
    q.image_attr = 1;
  } else if (np == 'P' || np == 'p') {
    q.image_attr = 0;
  } else {
    GMsg(1, "ERROR in command string! 'N' or 'P' expected");
    return -1;
  }
  ++q.ri;
  if (At() == ',') {
    // Only a warning: the move is still parsed and stored.
    if (PrnOut.absPos) {
      GMsg(1, "WARNING! unexpected position specification! ");
      GMsgf(1, "(%s)\n", q.cmd);
    }
    ++q.ri;
    PrnOut.moveAfter = static_cast<int16_t>(ParseMoveAfter());
  } else if (At() == '\0') {
    PrnOut.moveAfter = 0;
  } else {
    PrnOut.moveAfter = 0;
    GMsg(0, "ERROR in command string! (',' or '");
    GMsgf(0, " (%s)\n", q.cmd);
    return -1;
  }
  GMsgf(1, "******** GRAPH NAME = '%s'********,", name);
  GMsgf(1, " image_attr =%d (1=Negative, 0=Positive)\n", q.image_attr);
  GMsgf(1, "command string='%s'\n", q.cmd);
  return 1;
}

}  // namespace graphics
