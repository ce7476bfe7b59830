// Client library of the resident filing service.
#include "filing/qvclient.h"

#include "platform/resident.h"

namespace qvclient {

static_assert(kBufferSize == plat::kRequestSize);
// Call passes these codes on unchanged, so both sets must have equal numbers.
static_assert(kNotInstalled == plat::resident::kNotInstalled && kBadRuntimeDir == plat::resident::kBadRuntimeDir &&
              kNoAnswer == plat::resident::kNoAnswer);

namespace {
constexpr uint8_t CR = 0x0D;
constexpr std::size_t kRequestEnd = 300;  // the service reads nothing from here on
// The service's reader drops what a line holds beyond 255 characters.
constexpr std::size_t kLineMax = 255;
}  // namespace

bool Installed() { return plat::ResidentInstalled(); }

int Call(Buffer& buf) {
  int r = plat::ResidentCall(buf.data());
  return (r == kOk || r == kNotInstalled || r == kBadRuntimeDir) ? r : kNoAnswer;
}

bool BuildRequest(Buffer& buf, const std::vector<std::string>& lines) {
  buf.fill(0);
  // Trailing empty lines can go: past the request's end the service reads every line as empty.
  std::size_t count = lines.size();
  while (count > 0 && lines[count - 1].empty()) --count;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // An empty line would put two CRs together and end the request early; the service trims the
    // blank off again.
    std::string_view line = lines[i].empty() ? std::string_view(" ") : std::string_view(lines[i]);
    if (line.size() > kLineMax || line.find_first_of("\r\n") != std::string_view::npos) {
      buf.fill(0);
      return false;
    }
    // The line, its CR and the closing CR must all lie before offset 300.
    if (pos + line.size() + 2 > kRequestEnd) {
      buf.fill(0);
      return false;
    }
    for (char ch : line) buf[pos++] = static_cast<uint8_t>(ch);
    buf[pos++] = CR;
  }
  // The closing CR lies at offset 299 at the latest: after a line of 255 characters pos is 256, so
  // a second line may have 42.
  buf[pos] = CR;
  return true;
}

// Low byte first: 0x1A, 0x27 give 10010.
uint16_t StatusWord(const Buffer& buf) { return static_cast<uint16_t>(buf[0] | (buf[1] << 8)); }

std::string ReplyLine(const Buffer& buf) {
  std::string line;
  for (std::size_t i = 0; i < kRequestEnd && buf[i] != CR; ++i) line.push_back(static_cast<char>(buf[i]));
  return line;
}

// The service knows a line by its place alone, so this order must match the reads in ReadRequest.
std::vector<std::string> RequestLines(const Request& r) {
  return {r.language, r.command,    r.directory,  r.deleteName, r.addName,   r.fromDate,   r.toDate,
          r.wordList, r.sum3Prefix, r.sum4Prefix, r.sum6Prefix, r.sum7Words, r.extraWords, r.sum5Prefix};
}

// The status is written only on kOk and may be null.
int Send(const Request& r, uint16_t* status) {
  Buffer buf;
  if (!BuildRequest(buf, RequestLines(r))) return kBadRequest;
  int c = Call(buf);
  if (c == kOk && status) *status = StatusWord(buf);
  return c;
}

// "N" is answered with a text line in place of a status word.
int NetworkType(std::string* reply) {
  Buffer buf;
  BuildRequest(buf, {" ", "N"});
  int c = Call(buf);
  if (c == kOk && reply) *reply = ReplyLine(buf);
  return c;
}

}  // namespace qvclient
