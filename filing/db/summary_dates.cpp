// Date keys and word lists of the filing database.
#include "filing/summary.h"

namespace filer {

void ReverseHebrewDate(PStr& date, unsigned char letter) {
  if (letter != 'H') return;
  int n = date.Length();
  for (int i = 1; i <= n / 2; ++i) {
    unsigned char c = date.At(i);
    date.Set(i, date.At(n + 1 - i));
    date.Set(n + 1 - i, c);
  }
}

void NormaliseDate(PStr& date, bool isEnd, uint16_t dateFormat) {
  // The two-character parts at 1-2, 4-5 and 7-8 joined as year, month, day.
  PStr p12 = Copy(date, 1, 2), p45 = Copy(date, 4, 2), p78 = Copy(date, 7, 2);
  PStr value;
  switch (dateFormat) {
    case 0:  // month/day/year
      value = p78 + p12 + p45;
      break;
    case 1:  // day/month/year
      value = p78 + p45 + p12;
      break;
    case 2:  // year/month/day
      value = p12 + p45 + p78;
      break;
    default:
      value = date;
      break;
  }
  if (value.Length() > 8) value.SetLength(8);
  if (value.Empty()) value = isEnd ? "491231" : "800101";
  // Two-digit years below 50 belong to the 2000s. A key has eight
  // characters: a short one is padded with "0", a long one (a date kept as
  // it stands by an unknown format) cut.
  const bool twentieth = value.View() < std::string_view("500000");
  PStr key(twentieth ? "20" : "19");
  key.Add(value);
  if (twentieth)
    while (key.Length() < 8) key.Add('0');
  if (key.Length() > 8) key.SetLength(8);
  date = key;
}

bool NextListWord(const PStr& list, int& position, PStr& word) {
  while (position <= list.Length()) {
    PStr window = Copy(list, position, kWordWindow);
    int c = Pos(',', window);
    if (c == 0) c = (list.Length() - position + 1) + 1;  // no comma near: the rest of the list
    int blank = Pos(' ', window);
    if (blank > 0 && blank < c) c = blank;
    int start = position;
    position += c;
    if (c > kWordMax) c = kWordMax + 1;
    word = Copy(list, start, c - 1);
    while (!word.Empty() && word.At(1) == ' ') Delete(word, 1, 1);
    while (!word.Empty() && word.At(word.Length()) == ' ') word.SetLength(word.Length() - 1);
    if (!word.Empty()) return true;
  }
  return false;
}

}  // namespace filer
