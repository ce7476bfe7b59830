// Reading a request: the fourteen request lines, their widths and the
// retrieve request's search flags; the status word.
#include "filing/request.h"

namespace qvfile {

namespace {

// Line i (4..14) cut to its width.
void ReadField(PStr& value, int width) {
  // The whole line is consumed before the cut, so an overlong field never spills into the next
  // one.
  ReadRequestLine(value);
  if (value.Length() > width) value.SetLength(width);
}

}  // namespace

RequestState& RQ() {
  static RequestState s;
  return s;
}

void RequestInit() {
  auto& q = RQ();
  q.RequestVector = nullptr;
  q.Cursor = BufferCursor{};
  q.RequestLanguage = 'H';
  // A request's directory always ends up with at least a backslash, so the first one differs from
  // this empty value and counts as a database change.
  q.RequestDirectory = PStr();
  q.DataBaseChanged = false;
  q.Command = 0;
  q.ProgramDir = PStr();
  q.Request = filing::FilerRequest{};
}

// The line's end is found before translation, so the table cannot move it. Trimming comes after:
// the built-in table turns 160 into 32, a blank, which is then trimmed too.
void ReadRequestLine(PStr& line) {
  auto& q = RQ();
  ReadBufferLine(q.Cursor, line);
  docformat::XlateStr(line, q.Xtable);
  TrimLine(line);
}

// RequestVector must be set before the call. A refused directory, "I" and "N" return early, with
// SearchFlags 0 but the other request fields still those of an earlier request.
void ReadRequest(bool networkWanted) {
  auto& q = RQ();
  const filing::FilerApi* db = filing::Filer();
  AttachBuffer(q.Cursor, q.RequestVector);
  RewindBuffer(q.Cursor);
  q.Request.SearchFlags = 0;

  PStr language, command, dir;
  ReadRequestLine(language);
  ReadRequestLine(command);
  q.Command = command.At(1);  // translated first, so "u" is served as "U"
  ReadRequestLine(dir);
  // Cut to 67 characters, a longer directory would lose its final "\" and
  // name its parent with the last name glued to every file name.
  {
    unsigned char last = dir.At(dir.Length());
    // Counts the backslash that EndWithBackslash will add, and must do so before that call cuts
    // the text: 67 characters without one make 68 and are refused.
    int full = dir.Length() + ((dir.Empty() || (last != ':' && last != '\\')) ? 1 : 0);
    q.DirTooLong = full > kDirMax && q.Command != 'N';
  }
  EndWithBackslash(dir);
  if (q.DirTooLong) {
    EndBuffer(q.Cursor);
    return;
  }

  if (q.Command == 'I') {
    // LoadXtableFile builds its file name from ProgramDir, so this must be set first.
    q.ProgramDir = dir;
    if (db) db->SetProgramDir(dir);
    LoadXtableFile();
    EndBuffer(q.Cursor);
    return;
  }
  if (q.Command == 'N') {
    // The reply overwrites the request from offset 0, so nothing more can be read from it.
    ResetBuffer(q.Cursor);
    WriteBufferLine(q.Cursor, networkWanted ? "Novell" : "NoNet");
    return;
  }

  unsigned char letter = language.At(1);
  // Compared before the two assignments below replace the old values; HandleRequest closes the
  // open database when this is true.
  q.DataBaseChanged = letter != q.RequestLanguage || !(dir == q.RequestDirectory);
  q.RequestLanguage = letter;
  q.RequestDirectory = dir;
  if (db) {
    db->SetDataBaseDir(dir);
    db->SetLanguageLetter(letter);
  }

  filing::FilerRequest& r = q.Request;
  PStr words, extra;
  // Each call takes the next line, so the order is the format. Lines the client left off come back
  // empty.
  ReadField(r.DeleteName, 8);   // 4
  ReadField(r.AddName, 8);      // 5
  ReadField(r.FromDate, 8);     // 6
  ReadField(r.ToDate, 8);       // 7
  ReadField(words, 61);         // 8
  ReadField(r.Sum3Prefix, 12);  // 9
  ReadField(r.Sum4Prefix, 20);  // 10
  ReadField(r.Sum6Prefix, 10);  // 11
  ReadField(r.Sum7Words, 16);   // 12
  ReadField(extra, 30);         // 13
  ReadField(r.Sum5Prefix, 20);  // 14

  uint8_t flags = 0;
  // One date is enough to search by dates.
  if (!r.FromDate.Empty() || !r.ToDate.Empty()) flags |= filing::search::kDates;
  if (!r.Sum3Prefix.Empty()) flags |= filing::search::kSum3;
  if (!r.Sum4Prefix.Empty()) flags |= filing::search::kSum4;
  if (!r.Sum6Prefix.Empty()) flags |= filing::search::kSum6;
  if (!r.Sum7Words.Empty()) flags |= filing::search::kSum7;
  if (!r.Sum5Prefix.Empty()) flags |= filing::search::kSum5;
  r.WordList = words;
  if (!extra.Empty()) {
    // The extra words go first, so the cut falls on the others: 30 extra characters and a blank
    // leave room for 30 of the word list.
    r.WordList = extra;
    r.WordList.Add(' ');
    r.WordList.Add(words);
    if (r.WordList.Length() > 61) r.WordList.SetLength(61);
  }
  if (!r.WordList.Empty()) flags |= filing::search::kWordList;
  r.SearchFlags = flags;

  if (db) {
    // The dates are adjusted in place, so SetRequest has to come last to pass on their final form.
    db->ReverseHebrewDate(r.ToDate, q.RequestLanguage);
    db->ReverseHebrewDate(r.FromDate, q.RequestLanguage);
    db->NormaliseDate(r.ToDate, true);
    db->NormaliseDate(r.FromDate, false);
    db->SetRequest(r);
  }
  EndBuffer(q.Cursor);
}

// Stores the low byte first over the first two bytes of the request, so the lines must have been
// read by then.
void SetStatusWord(uint16_t value) {
  uint8_t* b = RQ().RequestVector;
  b[0] = static_cast<uint8_t>(value & 0xFF);
  b[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace qvfile
