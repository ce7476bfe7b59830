#include "graphics/qvbm.h"
#include "platform/runner.h"

int main(int c, char** v) { return plat::Main(c, v, graphics::QvbmMain); }
