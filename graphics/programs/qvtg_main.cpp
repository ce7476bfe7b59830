#include "graphics/qvtg.h"

int main(int c, char** v) { return plat::Main(c, v, QvtgMain); }
