// The sort result texts of the index and lexicon programs.
#include "lists/sortresult.h"

namespace lists {

const char* SortResultText(int code) {
  // clang-format off
  switch (code) {
    case 0: return " Successful sort";
    case 1: return "  insufficient memory";
    case 2: return "  disk I/O error";
    case 3: return "  insufficient disk space for merge";
    case 4: return "  EMM error";
    case 5: return "  User abort";
    default: return nullptr;
  }
  // clang-format on
}

}  // namespace lists
