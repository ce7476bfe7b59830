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
// The last message logged is kept: a conversion step goes on unless it is
// negative, so a warning logged after an error lets the conversion go on.
#pragma once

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
inline bool LastIsError() { return LastMessage() < 0; }
// Writes a text as it stands (qvtodca's further texts, each ending with a
// line feed; a line feed goes to the log as CR LF). The last message stays.
void LogText(std::string_view text);

// The conversion a converter runs: input opened to read raw bytes, output
// created to write raw bytes, the output name as given on the command line.
// Returns 0 or the negative number of the error that ended it.
using ConvertProc = int (*)(plat::File& input, plat::File& output, const std::string& outputName);

// The main routine of both converters: checks the command line (exactly an
// input and an output name), creates the output, creates the log, opens the
// input, runs the conversion and gives the exit code: 255 after the usage
// text, an open failure or a conversion that returned -1 (a read failure of
// the input), else the result of closing the output (0 when it closes well).
int ConverterMain(Converter c, const plat::Args& args, ConvertProc convert);

}  // namespace dca
