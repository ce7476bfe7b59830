// The converters' message tables, their log and their common main routine.
#include "dca/messages.h"

#include <cstring>

namespace dca {

namespace {

// Texts in their 80-byte slots; entry 0 of each table is unused.
using Slot = char[kMessageSlot];

// Callers name an error by its negated index here, so -5 selects entry 5. New texts go at the end:
// inserting one would renumber those the converters report by literal number.
const Slot kDcaToQvErrors[] = {
    "",
    "ERROR in reading DCA input file",
    "ERROR in writing to Scribant output file",
    "ERROR - Output file name must end with '.qhr' or '.qvr'",
    "ERROR - Unexpected structured field (Error in DCA format)",
    "ERROR - Unknown structure class or type",
    "ERROR(S) encountered in conversion of DCA Format Units!",
    "ERROR in Size or Format of DCA Structure/Control",
    "ERROR in margin text declarations or text!",
    "ERROR(S) encountered in conversion of DCA Body-Text!",
    "ERROR - Error encountered in remarks at beginning of file",
};

const Slot kDcaToQvWarnings[] = {
    "",
    "WARNING! Unexpected structured field (ignored)",
    "WARNING! Error in line length (near/far margin value)",
    "WARNING! Too many Indent Tabs",
    "WARNING! Line exceeds maximal length (truncated)",
    "WARNING! Tab without corresponding tab stop (ignored)",
    "WARNING! Error in DCA Parameters/Control Specification",
    "WARNING! Size of DCA structure/control incorrect",
    "WARNING! Tab position exceed far_margin (ignored)",
    "WARNING! Unsupported control encountered (ignored)",
    "WARNING! Last byte in BT is not PE control",
    "WARNING! Converting English-only file into a Hebrew file",
    "WARNING! Double subscript/superscript (ignored)",
    "WARNING! Illegal value in DCA Parameters (Default used)",
    "WARNING! Error in Begin/End reverse controls",
    "WARNING! Overlapping tab fields (truncated)",
    "WARNING! Illegal ATF position specification",
    "WARNING! Error in margin text specification",
    "WARNING! Illegal margin text position specification",
};

const Slot kQvToDcaErrors[] = {
    "",
    "ERROR reading line from input file!",
    "ERROR writing to output file!",
    "ERROR in Scribant line conversion!",
    "ERROR reading first QV records from input file!",
};

// Warning 7 holds a line feed after "far": it takes two lines of the log.
const Slot kQvToDcaWarnings[] = {
    "",
    "WARNING! Line exceeds limits (truncated)",
    "WARNING! Error in second QV record",
    "WARNING! Error in page numbering parameters",
    "WARNING! Unsupported instruction (ignored)",
    "WARNING! Label section too big",
    "WARNING! Text Unit too big (new page opened)",
    "WARNING! Error in line header (far\near margin) ",
};

// Deduces the table size from the array type, so adding a text raises the limit by itself. The
// result is the highest valid number: the 11 slots of kDcaToQvErrors give 10, as slot 0 is not a
// message.
template <std::size_t N>
constexpr int Count(const Slot (&)[N]) {
  return static_cast<int>(N) - 1;
}

// State of the current conversion, shared by every function below. There is one instance, so two
// conversions cannot run side by side.
struct MessageState {
  Converter conv = Converter::DcaToQv;
  plat::File log;
  bool toStderr = true;
  // Holds the latest number of either sign, so a later warning replaces an error here; firstError
  // keeps the first negative number until the next InitMessages.
  int last = 0;
  int firstError = 0;
  int64_t outBound = -1;  // -1: none
  int64_t outWritten = 0;
  int64_t logBound = -1;
  int64_t logWritten = 0;
};
MessageState M;

// Writes text to the log (a line feed as CR LF) or to standard error.
void Emit(std::string_view text) {
  // The log never grows past its bound: a damaged input cannot fill the
  // disk with messages.
  if (M.logBound >= 0) {
    // Tested before the new text is added, so a text that begins under the bound goes out whole
    // and those after it are dropped. Text bound for standard error is counted too, and the added
    // carriage returns are not.
    if (M.logWritten >= M.logBound) return;
    M.logWritten += static_cast<int64_t>(text.size());
  }
  if (M.toStderr || !M.log.IsOpen()) {
    plat::ConErr(text);
    return;
  }
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  (void)plat::FileWrite(M.log, out.data(), out.size());
}

}  // namespace

int MessageWidth(Converter c, int number) {
  if (c == Converter::DcaToQv) return number < 0 ? 57 : 56;
  return number < 0 ? 50 : 48;
}

// Returns the text padded with blanks to MessageWidth; a longer text is not cut. For DcaToQv, -5
// picks error entry 5, whose 39 characters get 18 blanks to reach 57. Zero or a number beyond the
// table gives an empty string.
std::string MessageText(Converter c, int number) {
  const Slot* table;
  int count;
  if (c == Converter::DcaToQv) {
    table = number < 0 ? kDcaToQvErrors : kDcaToQvWarnings;
    count = number < 0 ? Count(kDcaToQvErrors) : Count(kDcaToQvWarnings);
  } else {
    table = number < 0 ? kQvToDcaErrors : kQvToDcaWarnings;
    count = number < 0 ? Count(kQvToDcaErrors) : Count(kQvToDcaWarnings);
  }
  int k = number < 0 ? -number : number;
  if (k < 1 || k > count) return std::string();
  std::string s(table[k], strnlen(table[k], kMessageSlot));
  std::size_t width = static_cast<std::size_t>(MessageWidth(c, number));
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

const char* LogName(Converter c) { return c == Converter::DcaToQv ? "dcatoqv.err" : "qvtodca.err"; }
const char* ProgramName(Converter c) { return c == Converter::DcaToQv ? "dcatoqv" : "qvtodca"; }

// Must run before OpenMessageLog, which takes the log's name from the converter stored here. It
// closes a log still open from an earlier run and lifts both bounds, so a new bound has to be set
// afterwards.
void InitMessages(Converter c) {
  if (M.log.IsOpen()) (void)plat::FileClose(M.log);
  M.conv = c;
  M.toStderr = true;
  M.last = 0;
  M.firstError = 0;
  M.outBound = M.logBound = -1;
  M.outWritten = M.logWritten = 0;
}

// A failure is not fatal: the nonzero code is returned and messages go to standard error instead.
int OpenMessageLog() {
  int rc = plat::FileCreate(M.log, LogName(M.conv), plat::Share::Compat, true);
  M.toStderr = rc != 0;
  return rc;
}

void CloseMessageLog() {
  if (M.log.IsOpen()) (void)plat::FileClose(M.log);
  M.toStderr = true;
}

// Records the number before looking up its text, so a number without a text still changes
// LastMessage but logs nothing. Returning the number lets a caller log and fail in one statement.
int ReportMessage(int number) {
  M.last = number;
  if (number < 0 && M.firstError == 0) M.firstError = number;
  std::string text = MessageText(M.conv, number);
  if (!text.empty()) Emit(text + "\n");
  return number;
}

int LastMessage() { return M.last; }
int FirstError() { return M.firstError; }

void SetOutputBound(int64_t bytes) {
  M.outBound = bytes;
  M.outWritten = 0;
}

// Reserves n bytes of the output allowance. A refused request is not counted, so a smaller one may
// still fit: with a bound of 100 and 90 used, 20 is refused and 10 is then accepted.
bool ChargeOutput(std::size_t n) {
  if (M.outBound < 0) return true;
  if (M.outWritten + static_cast<int64_t>(n) > M.outBound) return false;
  M.outWritten += static_cast<int64_t>(n);
  return true;
}

// No conversion makes more than a few hundred output bytes of one input byte
// (a tab or a blank-lines control is the most); the fixed part covers the
// header, the prefix and the format unit.
int64_t OutputBoundFor(int64_t inputBytes) { return inputBytes * 1024 + (1 << 20); }

void LogText(std::string_view text) { Emit(text); }

int ConverterMain(Converter c, const plat::Args& args, ConvertProc convert) {
  InitMessages(c);
  const std::string prog = ProgramName(c);
  if (args.size() != 2) {
    plat::ConOut("ussage: '" + prog + "', <input file>, <output file> \n");
    return 255;
  }
  const std::string& inName = args[0];
  const std::string& outName = args[1];

  // Creating the output truncates it: never when it is the input itself.
  std::string inHost, outHost;
  // If either name fails to resolve, the files count as different, and the create or open call
  // below reports the trouble.
  bool sameFile = plat::ResolveDosPath(inName, false, inHost) == 0 &&
                  plat::ResolveDosPath(outName, true, outHost) == 0 && inHost == outHost;
  plat::File output;
  if (sameFile || plat::FileCreate(output, outName) != 0) {
    plat::ConOut("ERROR - cant open or create output file '" + outName + "'!\n");
    return 255;
  }
  // Opened only once the output exists, so a run refused above leaves an earlier log untouched.
  if (OpenMessageLog() != 0) {
    plat::ConOut(std::string("ERROR- cant open/creat output error message file '") + LogName(c) + "'!");
    plat::ConOut("\n error/warning messages will written into stderr");
  }
  plat::File input;
  if (plat::FileOpen(input, inName, plat::Access::Read, plat::Share::DenyWrite) != 0) {
    plat::ConOut("ERROR - cant open input file '" + inName + "'!");
    CloseMessageLog();
    return 255;
  }

  int64_t inSize = 0;
  // With the size unknown, only the fixed part of the bound remains, 1,048,576 bytes. A 1,000-byte
  // input gets 2,072,576.
  if (plat::FileSize(input, &inSize) != 0) inSize = 0;
  SetOutputBound(OutputBoundFor(inSize));
  // Set directly, since logWritten is still 0 from InitMessages. Output and log have equal but
  // separate allowances.
  M.logBound = OutputBoundFor(inSize);

  int result = convert(input, output, outName);
  (void)plat::FileClose(input);
  // A write failure that shows only when the output is closed is the
  // converter's write error like any other.
  if (plat::FileClose(output) != 0) ReportMessage(-2);
  // Comes after the output is closed, so that a write error found there still reaches the log.
  CloseMessageLog();
  if (result == -1) {
    plat::ConOut(c == Converter::DcaToQv ? "ERROR in conversion of DCA file to Scribant!\n"
                                         : "ERROR in conversion of Scribant file to DCA!\n");
    return 255;
  }
  // FirstError catches errors that the converter's result does not show: a result of 0 followed by
  // a failed close still exits with 255. Warnings alone leave the exit code at 0.
  return result < 0 || FirstError() < 0 ? 255 : 0;
}

}  // namespace dca
