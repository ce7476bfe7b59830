#include "filing/filer.h"
#include "filing/qvfile.h"

int main(int c, char** v) {
  filer::RegisterFiler();  // the service files and finds through the filing database
  return plat::Main(c, v, QvfileMain);
}
