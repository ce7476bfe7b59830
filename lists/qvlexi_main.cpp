/*
 * Passes the process arguments and QvlexiMain to plat::Main, returning its result.
 */
#include "lists/qvlexi.h"

int main(int c, char** v) { return plat::Main(c, v, QvlexiMain); }
