/*
 * Runs QvcontMain under plat::Main; QvcontMain returns 0 even when it only prints its usage.
 */
#include "lists/qvcont.h"

int main(int c, char** v) { return plat::Main(c, v, QvcontMain); }
