// The command shell: what the PC's command processor was to a program that
// let the user "go to DOS" and come back.
//
// The shell is $SHELL when it is set to an absolute path of an executable
// file, else the user's login shell (the password entry's shell, taken the
// same way), else /bin/sh. It is started directly (no command line is built
// and no other program is asked to start it) with no arguments and the
// program's environment, as the foreground job of the terminal: the screen
// and the keyboard modes are handed over to it (the program's screen is taken
// off the terminal) and taken back when it ends (the program's screen is
// drawn again). The program waits meanwhile; the shell does not inherit the
// program's open files.
//
// Refused (nothing is started, the screen is left as it is) when the console
// is headless, when standard input is not a terminal, and when the program
// runs set-user-id or set-group-id.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// The shell's path as it would be started: $SHELL, the login shell or
// "/bin/sh".
std::string CommandShellPath();

// Runs the shell to its end. 0 when it ran (whatever its exit status), else a
// DOS error number: 1 refused (headless, stdin not a terminal, set-user-id),
// 2 the shell could not be started, 8 no process could be made. A stop
// request (SIGTERM, SIGHUP) that came meanwhile is acted on afterwards, at
// the program's next platform call. A notice, when given, is written as a
// line on the terminal once the program's screen has been handed over and
// before the shell starts, where the user sees it above the shell's prompt.
int RunCommandShell(std::string_view notice = {});

// Tests: what RunCommandShell does instead of starting a shell (also in
// headless mode); it returns RunCommandShell's result. nullptr: the real
// shell again.
void SetCommandShellHook(int (*hook)());

}  // namespace plat
