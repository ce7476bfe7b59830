// isamcheck: reads a file block from disk (read-only, without the engine)
// and verifies every invariant of its data and index files.
#pragma once

#include <string>

namespace isamcheck {

enum Outcome { kSound = 0, kBreach = 1, kUnreadable = 2 };

// `name` is a block name ("data" or "data;index"). The report lists what was
// found, one line each, breaches starting with "BREACH".
Outcome CheckFileBlock(const std::string& name, std::string& report);

}  // namespace isamcheck
