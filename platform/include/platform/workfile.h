// Work files read once: a reader that will not come back to the bytes before
// some position lets the host have their memory at once, so that what is
// written next takes memory that is already at hand.
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace plat {

// The bytes of f from `from` up to `to` are no longer needed: the whole host
// pages among them read back as zeros from now on; the file's size stays. f
// must be open for writing. False when the host could not drop them (nothing
// changed then).
bool FileDropRange(File& f, int64_t from, int64_t to);

}  // namespace plat
