// How a step of the command ended: success, or the one line to print and
// the exit status. Every step that can fail answers one, and it cannot be
// dropped; plain text (the help, a recipe) travels as a string. The layers
// below answer a host::Problem (host/problem.h), the reason without a status.
#pragma once

#include <cstdio>
#include <string>
#include <utility>

#include "files/one_line.h"

namespace orvel {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;  // a bad command line, or a picture the output format cannot hold

struct [[nodiscard]] Status {
  std::string message;  // empty: nothing more to print
  int exitStatus = 0;
  bool failed() const { return exitStatus != 0; }
};

inline Status Failure(std::string message, int exitStatus = kExitFailure) { return {std::move(message), exitStatus}; }

// Prints the message as "orvel: MESSAGE" on one line of standard error when
// there is one; answers the exit status.
inline int Report(const Status& status) {
  if (!status.message.empty()) std::fprintf(stderr, "orvel: %s\n", OneLine(status.message).c_str());
  return status.exitStatus;
}

}  // namespace orvel
