// qvreq: the request tool of the resident filing service (see
// filing/qvreq.h).
#include "filing/qvreq.h"

#include <string>
#include <vector>

#include "filing/qvclient.h"

int QvreqMain(const plat::Args& args) {
  // Language and command are required; fourteen is the number of lines the service reads.
  if (args.size() < 2 || args.size() > 14) {
    plat::ConErr("Usage: qvreq LANGUAGE COMMAND [DIRECTORY [LINE4 ... LINE14]]\n");
    return 1;
  }
  qvclient::Buffer buf;
  if (!qvclient::BuildRequest(buf, std::vector<std::string>(args.begin(), args.end()))) {
    plat::ConErr("qvreq: the request does not fit the buffer (a line over 255, a CR or LF, or past offset 300)\n");
    return 1;
  }
  if (!qvclient::Installed()) {
    plat::ConErr("qvreq: QVfile is not installed\n");
    return 2;
  }
  if (qvclient::Call(buf) != qvclient::kOk) {
    plat::ConErr("qvreq: QVfile gave no answer\n");
    return 3;
  }
  // The service's built-in case table turns "n" into "N", so both spellings bring back a text
  // line, which must not be read as a status.
  bool query = args[1] == "N" || args[1] == "n";
  if (query) {
    plat::ConOut(qvclient::ReplyLine(buf) + "\n");
    return 0;
  }
  const uint16_t status = qvclient::StatusWord(buf);
  plat::ConOut("status " + std::to_string(status) + "\n");
  // The 16-bit status is printed in full; the exit code only tells zero from any other value.
  return status == 0 ? 0 : kQvreqStatusNotZero;
}
