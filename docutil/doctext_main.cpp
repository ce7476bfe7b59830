/*
 * Leaves running DoctextMain to plat::Main and returns whatever plat::Main returns as the exit
 * code.
 */
#include "docutil/doctext.h"

int main(int c, char** v) { return plat::Main(c, v, DoctextMain); }
