// Client library of the resident filing service QVfile.
//
// A call lends the service a request buffer of 301 bytes: request lines,
// each ended by CR, and an empty line (CR) that ends the request. Because an
// empty line ends it, an empty field before the last one is sent as one
// blank, which the service trims away; empty fields at the end are left out
// (a missing line is empty). After the call the buffer holds the status word
// at offset 0 (16 bits, little-endian: 0, 1 for an unknown command, or an
// error number), or, for the network query N, the reply line ("Novell" or
// "NoNet") ended by CR CR.
//
// Request lines: 1 language letter ("V" English, "H" Hebrew), 2 command
// (N network query, I initialise with the program directory, U update, R
// retrieve, Q quit), 3 directory (I: program directory, where the retrieve
// result "$$$out.dat" is written and "xtable.dat" read; U, R, Q: database
// directory), then for U and R lines 4 to 14 (see `Request`). A client sends
// I before its first U or R and Q when it has finished.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvclient {

constexpr std::size_t kBufferSize = 301;
using Buffer = std::array<uint8_t, kBufferSize>;

// Outcomes of a call (the status word is separate).
constexpr int kOk = 0;
constexpr int kNotInstalled = 1;   // no service of this user's is resident
constexpr int kBadRuntimeDir = 2;  // the service's runtime directory fails its check
constexpr int kNoAnswer = 3;       // the service gave no answer
constexpr int kBadRequest = 10;    // a field holds CR or LF, is over 255, or the request does not fit

// Status words.
constexpr uint16_t kStatusOk = 0;
constexpr uint16_t kStatusUnknownCommand = 1;

// True when a service is resident for this user.
bool Installed();
// One call: lends `buf` for one request; the reply takes its place. kOk,
// kNotInstalled, kBadRuntimeDir or kNoAnswer (then `buf` is unchanged).
int Call(Buffer& buf);

// Writes the request lines into a zero-filled buffer: each line then CR, an
// empty line sent as one blank, trailing empty lines left out, the closing
// CR last. False (buffer zero) when a line holds CR or LF or is longer than
// 255, or when the request would not end before offset 300.
bool BuildRequest(Buffer& buf, const std::vector<std::string>& lines);
uint16_t StatusWord(const Buffer& buf);
// The first line of the buffer (the reply of N), without its CR.
std::string ReplyLine(const Buffer& buf);

// A request by its fields (lines 1 to 14).
struct Request {
  std::string language{};    // 1: "V" or "H"
  std::string command{};     // 2
  std::string directory{};   // 3
  std::string deleteName{};  // 4 (U)
  std::string addName{};     // 5 (U)
  std::string fromDate{};    // 6 (R) first date, as the documents write dates
  std::string toDate{};      // 7 (R) last date
  std::string wordList{};    // 8 (R) words, separated by commas or blanks
  std::string sum3Prefix{};  // 9 (R)
  std::string sum4Prefix{};  // 10 (R)
  std::string sum6Prefix{};  // 11 (R)
  std::string sum7Words{};   // 12 (R)
  std::string extraWords{};  // 13 (R) searched with the word list
  std::string sum5Prefix{};  // 14 (R)
};
std::vector<std::string> RequestLines(const Request& r);
// Sends a request and gives its status word. kOk, kBadRequest or a call's outcome.
int Send(const Request& r, uint16_t* status);
// The network query: "Novell" or "NoNet".
int NetworkType(std::string* reply);

}  // namespace qvclient
