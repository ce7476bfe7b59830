// The terminal console (first version: cells kept, nothing drawn yet).
#include "platform/runner.h"
#include "screen_backend.h"

namespace plat {
namespace detail {
std::unique_ptr<ConsoleBackend> MakeTerminalBackend() { return MakeHeadlessBackend({}); }
}  // namespace detail

void UseTerminalConsole() {
  auto& s = detail::S();
  if (s.backend) s.backend->Restore();
  s.backend = detail::MakeTerminalBackend();
  detail::ResetScreen();
}
}  // namespace plat
