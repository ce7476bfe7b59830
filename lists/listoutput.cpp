// The list programs' output under a work name, and their failure report
// (lists/listoutput.h).
#include "lists/listoutput.h"

#include "platform/runner.h"

namespace lists {
namespace {

struct ListOutputState {
  std::string outName;             // the output as the program names it
  std::string workName;            // where the document is written until it is finished
  plat::TextFile* file = nullptr;  // the program's file of the work name
  bool made = false;               // this run created the work file
  bool published = false;
  std::string failure;  // FailRun's message, written at the end
};

ListOutputState g;

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string OutputWorkName(std::string_view outName) {
  const std::size_t sep = outName.find_last_of("\\/:");
  const std::size_t base = sep == std::string_view::npos ? 0 : sep + 1;
  std::size_t dot = outName.find('.', base);
  if (dot == std::string_view::npos) dot = outName.size();
  std::string work(outName.substr(0, dot));
  const std::string_view ext = outName.substr(dot);
  work += EqualNoCase(ext, ".$$$") ? ".$$1" : ".$$$";
  return work;
}

void ListOutputInit() {
  g = ListOutputState{};
  plat::AddExitProc([] {
    if (g.made && !g.published) {
      if (g.file && g.file->IsOpen()) plat::TextClose(*g.file);
      plat::FileErase(g.workName);
    }
    g.file = nullptr;
    g.made = false;
    if (!g.failure.empty()) {
      plat::ConErr(g.failure + "\n");
      g.failure.clear();
    }
  });
}

void OpenOutput(plat::TextFile& f, std::string_view outName) {
  g.outName.assign(outName);
  g.workName = OutputWorkName(outName);
  g.published = false;
  g.file = &f;
  plat::Rewrite(f, g.workName, /*fixedName=*/true);
  g.made = true;
}

void ReopenOutput() {
  plat::TextFile& f = *g.file;
  if (f.IsOpen()) plat::Close(f);
  plat::Rewrite(f, g.workName, /*fixedName=*/true);
}

void PublishOutput() {
  if (g.file && g.file->IsOpen()) plat::Close(*g.file);
  int attr = 0;
  if (plat::FileGetAttr(g.outName, &attr) == 0) plat::Erase(g.outName);
  if (int r = plat::FileRename(g.workName, g.outName))
    plat::RunError(r, "cannot rename " + g.workName + " to " + g.outName);
  g.published = true;
}

void FailRun(std::string message) {
  g.failure = std::move(message);
  plat::Halt(kFailedRunExit);
}

}  // namespace lists
