/*
 * Passes the global QvfileMain, declared outside namespace qvfile, to plat::Main.
 */
#include "filing/qvfile.h"

int main(int c, char** v) { return plat::Main(c, v, QvfileMain); }
