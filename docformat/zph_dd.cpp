// The module zph_DD holds no data; programs start it with the table modules.
#include "docformat/xtable.h"

namespace zph_DD {

void Init() {}

}  // namespace zph_DD
