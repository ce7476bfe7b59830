/*
 * Hands the command line to QvreqMain through the platform's start routine.
 */
#include "filing/qvreq.h"

int main(int c, char** v) { return plat::Main(c, v, QvreqMain); }
