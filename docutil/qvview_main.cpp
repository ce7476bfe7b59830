/*
 * Hands the command line and QvviewMain to plat::Main and returns its result.
 */
#include "docutil/qvview.h"

int main(int c, char** v) { return plat::Main(c, v, QvviewMain); }
