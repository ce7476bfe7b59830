// fileoff, the remover of the resident filing service (its entry is
// remover::RemoverMain).
//
// fileoff
//   Stops the resident QVfile: "QVfile has been removed", "QVfile is not
//   installed!" or "QVfile could not be removed"; exit code 0.
#pragma once

#include <string_view>

#include "platform/runner.h"

namespace remover {

constexpr const char* kServiceName = "QVfile";

constexpr int kDefaultStopWaitMs = 10000;

// How long the service may take to end after the stop signal (it finishes
// the request it is serving first). A setting: program starts keep it.
void SetStopWait(int ms);
int StopWait();

// Stops the resident service and says what became of it.
void RemoveResident(std::string_view name);
// The whole program.
int RemoverMain(const plat::Args& args);

}  // namespace remover
