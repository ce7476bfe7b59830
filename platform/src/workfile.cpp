// Work files read once (platform/workfile.h).
#include "platform/workfile.h"

#include <fcntl.h>

#include "files_internal.h"

namespace plat {

// Punches a hole over the whole 4096-byte pages inside [from, to), keeping the file size: 5000 to
// 13000 frees 8192 to 12288. Without a whole page it returns false.
bool FileDropRange(File& f, int64_t from, int64_t to) {
  if (!f.IsOpen() || from < 0) return false;
  constexpr int64_t kHostPage = 4096;
  const int64_t lo = (from + kHostPage - 1) / kHostPage * kHostPage;
  const int64_t hi = to - to % kHostPage;
  if (hi <= lo) return false;
  return ::fallocate(f.impl->fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(lo),
                     static_cast<off_t>(hi - lo)) == 0;
}

}  // namespace plat
