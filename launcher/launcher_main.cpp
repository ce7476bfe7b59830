/*
 * Runs LauncherMain under plat::Main, whose return value becomes the exit status.
 */
#include "launcher/launcher.h"

int main(int c, char** v) { return plat::Main(c, v, LauncherMain); }
