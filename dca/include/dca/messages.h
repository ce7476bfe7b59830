// Command line, numbered messages and the message log of the two DCA
// converters.
//
// Each converter has an error table and a warning table. A message number
// below 0 is an error (error -k is entry k of the error table), a number
// above 0 a warning. Texts lie in 80-byte slots and are written padded with
// blanks to the table's width: dcatoqv errors 57, warnings 56; qvtodca errors
// 50, warnings 48. The log ("dcatoqv.err" or "qvtodca.err" in the current
// directory, created anew by every run) is a text file: every line ends with
// CR LF. When it cannot be created the messages go to standard error.
//
// The last message logged is kept for the log's sake; whether a conversion
// step goes on is decided by whether any error was logged in the run, so a
// warning logged after an error never lets a conversion go on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/runner.h"

namespace dca {

enum class Converter { DcaToQv, QvToDca };

constexpr int kMessageSlot = 80;
// The width texts are padded to: errors (number < 0) or warnings.
int MessageWidth(Converter c, int number);
// The text as it is written (padded, without the line end); empty for a
// number outside the tables.
std::string MessageText(Converter c, int number);
// "dcatoqv.err" or "qvtodca.err".
const char* LogName(Converter c);
// "dcatoqv" or "qvtodca".
const char* ProgramName(Converter c);

// Resets the message state for one run of converter c: no log open (messages
// go to standard error until OpenMessageLog succeeds), last message 0.
void InitMessages(Converter c);
// Creates the log in the current directory: 0, or the DOS error (messages
// then go to standard error).
int OpenMessageLog();
void CloseMessageLog();
// Last message := number; writes its text and a line end to the log.
// Returns number.
int ReportMessage(int number);
int LastMessage();
// The first error logged in this run (0 when none was).
int FirstError();
// True once any error has been logged in this run.
inline bool LastIsError() { return FirstError() < 0; }
// Writes a text as it stands (qvtodca's further texts, each ending with a
// line feed; a line feed goes to the log as CR LF). The last message stays.
void LogText(std::string_view text);

// Output bound of one run: the conversion may write at most `bytes` bytes
// (a bound proportional to its input, set by ConverterMain; none by
// default). ChargeOutput(n) counts n bytes about to be written and answers
// false when they would pass the bound (nothing is counted then).
void SetOutputBound(int64_t bytes);
bool ChargeOutput(std::size_t n);
// The bound ConverterMain gives a run over an input of `inputBytes` bytes.
int64_t OutputBoundFor(int64_t inputBytes);

// The conversion a converter runs: input opened to read raw bytes, output
// created to write raw bytes, the output name as given on the command line.
// Returns 0 or the negative number of the error that ended it.
using ConvertProc = int (*)(plat::File& input, plat::File& output, const std::string& outputName);

// The main routine of both converters: checks the command line (exactly an
// input and an output name), creates the output, creates the log, opens the
// input, runs the conversion and gives the exit code: 255 after the usage
// text, an open failure, or a conversion that ended on an error (an error
// number returned or logged, a failed close of the output logged as the
// converter's write error -2); 0 after a run with warnings only. A read
// failure of the input (-1) also prints its line.
int ConverterMain(Converter c, const plat::Args& args, ConvertProc convert);

}  // namespace dca
