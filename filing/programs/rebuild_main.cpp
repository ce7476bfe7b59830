/*
 * Runs RebuildMain under plat::Main, whose result becomes the exit code.
 */
#include "filing/rebuild.h"

int main(int c, char** v) { return plat::Main(c, v, rebuild::RebuildMain); }
