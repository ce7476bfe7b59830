// qvreq: sends one request to the resident filing service and prints the
// answer, for users' scripts and for the tests.
//
//   qvreq LANGUAGE COMMAND [DIRECTORY [LINE4 ... LINE14]]
//
// The arguments are the request's lines (an empty one is sent as one blank).
// Prints the network query's reply line for N, else "status <number>".
// Exit code 0 when the service answered with status 0 (or answered the
// network query), 4 when it answered with another status, 1 for a usage
// error or a request that does not fit the buffer, 2 when no service is
// resident, 3 when the service gave no answer (or its runtime directory
// fails its check).
#pragma once

#include "platform/runner.h"

constexpr int kQvreqStatusNotZero = 4;

int QvreqMain(const plat::Args& args);
