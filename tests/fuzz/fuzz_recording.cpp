// The recording parser over any text: it answers a reason or items, and
// items it accepts come back the same through the writer and the parser.
#include <cstdint>
#include <string>

#include "cli/recording.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  orvel::RecordedItems items;
  const std::string problem = orvel::ParseRecording(text, items).reason;
  if (!problem.empty()) {
    fuzz::Check(problem.find('\n') == std::string::npos, "a reason of more than one line: " + problem);
    return 0;
  }
  orvel::RecordedItems again;
  const std::string reparsed = orvel::ParseRecording(orvel::FormatRecording(items), again).reason;
  fuzz::Check(reparsed.empty(), "a written recording does not parse: " + reparsed);
  fuzz::Check(again == items, "a written recording parses to other items");
  return 0;
}
