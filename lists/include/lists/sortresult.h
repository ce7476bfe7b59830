// The texts the index and lexicon programs show for a result of the sort
// engine (sortengine::Sort).
#pragma once

namespace lists {

// 0 " Successful sort", 1..5 the failures (each text as the programs show
// it, with its leading blanks); nullptr for any other code.
const char* SortResultText(int code);

}  // namespace lists
