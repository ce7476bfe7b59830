/*
 * Passes the raw command line and DocstatMain to plat::Main, whose result becomes the exit code.
 */
#include "docutil/docstat.h"

int main(int c, char** v) { return plat::Main(c, v, DocstatMain); }
