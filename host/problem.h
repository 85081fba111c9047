// Why a step failed, in one line, or nothing when it did not: what every
// step of the host and of the picture files that can fail answers (the
// command adds its exit status, cli/status.h). It cannot be dropped. Plain
// text (a help text, a recipe) never travels in one. A reason becomes one
// by itself, so that `return "no kind property";` says it.
#pragma once

#include <string>
#include <utility>

namespace host {

struct [[nodiscard]] Problem {
  std::string reason;  // empty: the step did not fail

  Problem() = default;
  Problem(std::string text) : reason(std::move(text)) {}
  Problem(const char* text) : reason(text) {}
  explicit operator bool() const { return !reason.empty(); }
};

}  // namespace host
