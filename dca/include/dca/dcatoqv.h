// dcatoqv: converts one DCA revisable-form text file into one document.
#pragma once

#include <string>

#include "platform/files.h"
#include "platform/runner.h"

// The program: `dcatoqv input-DCA-file output-document`.
int DcatoqvMain(const plat::Args& args);

namespace dca {
// The conversion: the DCA file opened to read, the document created to
// write, the output name as given on the command line (its extension gives
// the document's language). 0, or the negative number of the error that
// ended the conversion; every message stands in the log.
int ConvertDcaToQv(plat::File& input, plat::File& output, const std::string& outputName);
}  // namespace dca
