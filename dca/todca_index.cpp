// qvtodca: index entries.
//
// An index command record ('I' with levels, 'J' without a page number) or a
// run of characters marked with the index mark value becomes the control
//   2B D9 count 6D 00 kind 00 sub-parameters
// kind 0 ('I') or 2 ('J'); each sub-parameter is its length (+2), an id and
// EBCDIC text: id 2 the main entry, id 3 the sub-entry; a 'J' entry ends with
// 03 05 2E. The count is the control's length less 2.
#include "dca/messages.h"
#include "dca/profile.h"
#include "dca/todca.h"

namespace dca {

namespace {

void AddSubParameter(Bytes& c, uint8_t id, const Bytes& text) {
  c.push_back(static_cast<uint8_t>(text.size() + 2));
  c.push_back(id);
  c.insert(c.end(), text.begin(), text.end());
}

void WriteIndexControl(const Bytes& main, const Bytes& sub, bool withoutPage) {
  Bytes c = {kControlIntro, 0xD9, 0, 0x6D, 0x00, static_cast<uint8_t>(withoutPage ? 2 : 0), 0x00};
  if (!main.empty()) {
    AddSubParameter(c, 2, main);
    if (!sub.empty()) AddSubParameter(c, 3, sub);
  } else {
    AddSubParameter(c, 2, sub);
  }
  if (withoutPage) {
    c.push_back(0x03);
    c.push_back(0x05);
    c.push_back(0x2E);
  }
  c[2] = static_cast<uint8_t>(c.size() - 2);
  Q.body.insert(Q.body.end(), c.begin(), c.end());
}

void CutLevel(Bytes& level) {
  if (level.size() > static_cast<std::size_t>(kIndexLevelMax)) {
    LogText("WARNING- index entry too long (truncated)\n");
    level.resize(kIndexLevelMax);
  }
}

}  // namespace

void BuildIndexEntry(const Bytes& text, bool withLevels) {
  const uint8_t mark = ParMark();
  const uint8_t sep = Q.h.english ? '!' : 0xA1;
  std::size_t i = 0;
  if (!withLevels) {
    Bytes entry;
    for (; i < text.size() && text[i] != mark && entry.size() < static_cast<std::size_t>(kIndexJMax); ++i)
      entry.push_back(PcToEbcdic[text[i]]);
    if (entry.empty()) {
      LogText("ERROR- illegal index entry (ignored)\n");
      return;
    }
    WriteIndexControl(entry, Bytes(), true);
    return;
  }
  Bytes main, sub;
  for (; i < text.size() && text[i] != mark && text[i] != sep; ++i) main.push_back(PcToEbcdic[text[i]]);
  const bool sepMet = i < text.size() && text[i] == sep;
  if (main.empty()) LogText("ERROR- illegal index entry (ignored)\n");
  CutLevel(main);
  if (sepMet) {
    for (++i; i < text.size() && text[i] != mark; ++i) sub.push_back(PcToEbcdic[text[i]]);
    if (sub.empty()) LogText("WARNING- no text after '!' in index entry\n");
    CutLevel(sub);
  }
  if (main.empty() && sub.empty()) return;
  WriteIndexControl(main, sub, false);
}

}  // namespace dca
