// File-block names: "data" or "data;index", blanks removed; the data file
// takes the extension DAT, the dialog file DIA, the index file IX.
#include "filing/isam.h"

namespace isam {

void SplitBlockName(std::string_view name, std::string& dataName, std::string& indexName) {
  std::string s;
  s.reserve(name.size());
  for (char c : name)
    if (c != ' ') s.push_back(c);
  std::size_t semi = s.find(';');
  if (semi == std::string::npos) {
    dataName = s;
    indexName = s;
  } else {
    dataName = s.substr(0, semi);
    indexName = s.substr(semi + 1);
  }
}

// The last '.' starts the extension unless a directory separator follows it
// (a dot in a directory name is no extension; the file layer takes '/' as
// well as '\').
std::string ForceExtension(std::string_view name, std::string_view ext) {
  std::size_t dot = name.rfind('.');
  std::string r;
  if (dot != std::string_view::npos && name.find_first_of("\\/", dot) == std::string_view::npos) {
    r.assign(name.substr(0, dot + 1));
  } else {
    r.assign(name);
    r.push_back('.');
  }
  r.append(ext);
  return r;
}

}  // namespace isam
