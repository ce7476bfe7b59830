// qvtodca: tab fills to tabs.
//
// A document fills the columns up to a tab stop with tab-fill bytes (one per
// column); DCA has one tab character (0x05) per stop. The converted line is
// walked column by column (columns count from 1 at the tab base column; only
// graphic bytes, 0x40 and up, take a column): each fill becomes one 0x05 when
// it reaches its stop. A fill that ends before the next stop either reaches a
// right stop (kind 4) exactly at the end of the text that follows it, or a
// new left stop is made where that text begins; a new stop makes the line get
// an in-line format change with the new list.
#include <algorithm>

#include "dca/messages.h"
#include "dca/profile.h"
#include "dca/todca.h"

namespace dca {

namespace {

// Bytes of one control at s (count + 2), cut to what the line holds.
std::size_t ControlLen(const Bytes& b, std::size_t s) {
  std::size_t n = s + 2 < b.size() ? static_cast<std::size_t>(b[s + 2]) + 2 : b.size() - s;
  return std::min(n, b.size() - s);
}

}  // namespace

int NextTabStop(int t, int c, bool* missing) {
  if (t >= 0 && t < Q.tabCount && Q.tabs[t].position >= c && Q.tabs[t].position <= Q.lineWidth) {
    *missing = false;
    return Q.tabs[t].position;
  }
  *missing = true;
  return Q.lineWidth;
}

// Characters of the text that follows a fill: graphic bytes up to the next
// fill or the paragraph end; controls are passed over.
int CountTextRun(const Bytes& conv, std::size_t s) {
  int k = 0;
  while (s < conv.size()) {
    uint8_t b = conv[s];
    if (b == kControlIntro) {
      s += ControlLen(conv, s);
      continue;
    }
    if (b == 0x01 || b == bc::kRNL) break;
    if (b >= 0x40) ++k;
    ++s;
  }
  return k;
}

// The number of stops from t on that lie before e when the next one lies at
// e and is a right stop; -1 otherwise.
int FindRightStop(int e, int t) {
  int m = 0;
  for (int j = std::max(t, 0); j < Q.tabCount; ++j) {
    if (Q.tabs[j].position < e) {
      ++m;
      continue;
    }
    return (Q.tabs[j].position == e && Q.tabs[j].kind == 4) ? m : -1;
  }
  return -1;
}

void InsertTabStop(int t, int position) {
  if (t >= kMaxTabs || Q.tabCount >= kMaxTabs) {
    LogText("ERROR! too many tab stops!!! (ignored)\n");
    return;
  }
  int at = std::clamp(t, 0, Q.tabCount);
  if (at > 0 && Q.tabs[at - 1].position == position) {
    Q.tabs[at - 1].kind = 0;
    return;
  }
  if (at < Q.tabCount && Q.tabs[at].position == position) {
    Q.tabs[at].kind = 0;
    return;
  }
  for (int j = Q.tabCount; j > at; --j) Q.tabs[j] = Q.tabs[j - 1];
  Q.tabs[at].position = position;
  Q.tabs[at].kind = 0;
  ++Q.tabCount;
  Q.formatChanged = true;
}

void ShiftTabStops(int oldNear, int newNear) {
  const int d = newNear - oldNear;
  int n = 0;
  for (int i = 0; i < Q.tabCount; ++i) {
    int pos = Q.tabs[i].position - d;
    if (pos <= 0) continue;
    Q.tabs[n].position = pos;
    Q.tabs[n].kind = Q.tabs[i].kind;
    ++n;
  }
  Q.tabCount = n;
}

void ExpandTabs(Bytes& conv) {
  const std::size_t count = conv.size();
  const int width = Q.lineWidth;
  Bytes out;
  out.reserve(count + 16);
  std::size_t s = 0;
  int c = 1, t = 0;
  bool ended = false;
  // Each round consumes bytes or moves to a later stop; the bound only
  // guards against a list that would not let it.
  for (long rounds = 0; !ended && s < count && c <= width && rounds < 4 * (static_cast<long>(count) + kMaxTabs);
       ++rounds) {
    bool missing = false;
    int stop = NextTabStop(t, c, &missing);
    if (missing) InsertTabStop(t, stop);
    while (c <= stop && s < count) {
      const uint8_t b = conv[s];
      if (b == kControlIntro) {
        std::size_t n = ControlLen(conv, s);
        out.insert(out.end(), conv.begin() + static_cast<long>(s), conv.begin() + static_cast<long>(s + n));
        s += n;
        continue;
      }
      if (b != 0x01) {
        out.push_back(b);
        if (b >= 0x40) ++c;
        ++s;
        continue;
      }
      out.push_back(bc::kHT);
      while (s < count && conv[s] == 0x01 && c < stop) {
        ++s;
        ++c;
      }
      if (c >= stop && stop >= width && s < count && conv[s] == 0x01) {
        ended = true;
        break;
      }
      if (s == count) {
        ended = true;
        break;
      }
      if (c >= stop) break;
      // The fill ended before its stop.
      int e = c + CountTextRun(conv, s) - 1;
      int m = FindRightStop(e, t);
      if (m >= 0) {
        out.insert(out.end(), static_cast<std::size_t>(m), bc::kHT);
        t += m;
      } else {
        InsertTabStop(t, c);
        t += 1;
      }
    }
    ++t;
  }
  // Text beyond the line width is dropped; its controls (attribute and font
  // changes, the paragraph end) are kept so that they still close.
  while (s < count) {
    const uint8_t b = conv[s];
    if (b == kControlIntro) {
      std::size_t n = ControlLen(conv, s);
      out.insert(out.end(), conv.begin() + static_cast<long>(s), conv.begin() + static_cast<long>(s + n));
      s += n;
      continue;
    }
    if (b != 0x00 && b != 0x01 && b < 0x40) out.push_back(b);
    ++s;
  }
  conv.swap(out);
}

}  // namespace dca
