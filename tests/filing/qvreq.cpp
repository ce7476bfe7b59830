// qvreq: sends one request to the resident filing service and prints the
// answer, for tests and for scripts.
//
//   qvreq LANGUAGE COMMAND [DIRECTORY [LINE4 ... LINE14]]
//
// Prints the network query's reply line for N, else "status <number>".
// Exit code 0 when the service answered, 1 for a usage error or a request
// that does not fit the buffer, 2 when no service is resident, 3 when the
// service gave no answer (or its runtime directory fails its check).
#include <string>
#include <vector>

#include "filing/qvclient.h"
#include "platform/runner.h"

namespace {

int QvreqMain(const plat::Args& args) {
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
  bool query = args[1] == "N" || args[1] == "n";
  plat::ConOut(query ? qvclient::ReplyLine(buf) + "\n" : "status " + std::to_string(qvclient::StatusWord(buf)) + "\n");
  return 0;
}

}  // namespace

int main(int c, char** v) { return plat::Main(c, v, QvreqMain); }
