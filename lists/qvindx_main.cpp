/*
 * Hands QvindxMain to plat::Main, whose result becomes the exit status.
 */
#include "lists/qvindx.h"

int main(int c, char** v) { return plat::Main(c, v, QvindxMain); }
