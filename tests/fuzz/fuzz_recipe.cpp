// The recipe parser over any text, as --replay reads it: it answers a
// one-line reason or applies settings, and never changes an option the
// command line gave.
#include <cstdint>
#include <string>

#include "cli/recipe.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  orvel::Options options;
  options.output = "out.png";
  options.seed = 5;
  options.given = {"--output", "--seed"};
  orvel::RecordedItems items;
  std::vector<std::string> warnings;
  const std::string problem = orvel::ApplyRecipe(text, options, orvel::FileFormat::png, items, warnings).reason;
  fuzz::Check(problem.find('\n') == std::string::npos, "a reason of more than one line: " + problem);
  for (const std::string& w : warnings) fuzz::Check(w.find('\n') == std::string::npos, "a warning of lines: " + w);
  fuzz::Check(options.seed == 5u, "the recipe changed a seed the command line gave");
  fuzz::Check(options.output == "out.png", "the recipe changed the output");
  return 0;
}
