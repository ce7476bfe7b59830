/*
 * Starts RemoverMain through plat::Main and returns its result to the shell.
 */
#include "filing/remover.h"

int main(int c, char** v) { return plat::Main(c, v, remover::RemoverMain); }
