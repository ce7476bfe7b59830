// The request buffer's reader and writer (the layout is in request.h).
#include "filing/request.h"

namespace qvfile {

void AttachBuffer(BufferCursor& c, uint8_t* lent) {
  c.buffer = lent;
  c.position = 0;
  c.atEnd = true;
}

void RewindBuffer(BufferCursor& c) {
  c.position = 0;
  c.atEnd = c.buffer[0] == CR;
}

void ResetBuffer(BufferCursor& c) {
  c.position = 0;
  c.buffer[0] = CR;
  c.buffer[1] = CR;
}

void EndBuffer(BufferCursor& c) {
  c.position = 0;
  c.atEnd = true;
}

void ReadBufferLine(BufferCursor& c, PStr& line) {
  line.len = 0;
  if (c.atEnd) return;
  uint16_t p = c.position;
  // Characters beyond 255 are passed over up to the line's CR.
  while (p < kBufferEnd && c.buffer[p] != CR) line.Add(c.buffer[p++]);
  if (p < kBufferEnd) ++p;                       // the CR
  if (p < kBufferEnd && c.buffer[p] == LF) ++p;  // an LF right after it
  c.position = p;
  c.atEnd = p >= kBufferEnd || c.buffer[p] == CR;
}

void WriteBufferLine(BufferCursor& c, const PStr& line) {
  if (c.position >= kReplyEnd) return;
  for (int i = 1; i <= line.Length() && c.position < kReplyEnd; ++i) c.buffer[c.position++] = line.At(i);
  c.buffer[c.position++] = CR;
  c.buffer[c.position] = CR;  // the reply's end until the next line overwrites it
}

void TrimLine(PStr& line) {
  while (line.len > 0 && (line.s[line.len - 1] == ' ' || line.s[line.len - 1] == 0)) --line.len;
}

void EndWithBackslash(PStr& dir) {
  unsigned char last = dir.At(dir.Length());
  if (dir.Empty() || (last != ':' && last != '\\')) dir.Add('\\');
  if (dir.Length() > kDirMax) dir.SetLength(kDirMax);
}

}  // namespace qvfile
