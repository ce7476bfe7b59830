/*
 * Hands Convert45Main, which ignores its arguments, to plat::Main and exits with that call's
 * result.
 */
#include "docutil/convert45.h"

int main(int c, char** v) { return plat::Main(c, v, Convert45Main); }
