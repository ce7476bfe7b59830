/*
 * Runs DcatoqvMain through plat::Main, whose return value becomes the exit code.
 */
#include "dca/dcatoqv.h"

int main(int c, char** v) { return plat::Main(c, v, DcatoqvMain); }
