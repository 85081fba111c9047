// The option parser over any command line: the input's NUL-separated parts
// are the arguments. It answers one line or options that hold together.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kMaxArguments = 64;
  std::vector<std::string> arguments{"orvel"};
  std::string part;
  for (std::size_t i = 0; i < size && arguments.size() < kMaxArguments; ++i) {
    if (data[i] == 0) {
      arguments.push_back(part);
      part.clear();
    } else {
      part.push_back(char(data[i]));
    }
  }
  if (!part.empty() && arguments.size() < kMaxArguments) arguments.push_back(part);
  std::vector<const char*> argv;
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  orvel::Options options;
  const std::string problem = orvel::ParseOptions(int(arguments.size()), argv.data(), options).reason;
  if (!problem.empty()) {
    // Only an argument's own line breaks may show in the reason.
    bool brokenArgument = false;
    for (const std::string& a : arguments) brokenArgument = brokenArgument || a.find('\n') != std::string::npos;
    fuzz::Check(brokenArgument || problem.find('\n') == std::string::npos,
                "a reason of more than one line: " + problem);
    return 0;
  }
  if (options.help || options.version) return 0;
  fuzz::Check(!options.output.empty() || !options.outputDir.empty(), "accepted without an output");
  // A replay brings its recipe's picture; options beside it (--seed too) win over the recipe's.
  fuzz::Check(options.input.empty() != !options.size || options.count > 0 || !options.replayPath.empty(),
              "accepted with both or neither of an input and --size");
  if (options.size) {
    fuzz::Check(options.size->first >= 1 && options.size->first <= orvel::kMaxSide && options.size->second >= 1 &&
                    options.size->second <= orvel::kMaxSide,
                "a size outside the host's range");
  }
  fuzz::Check(options.foreground.size() <= 4 && options.background.size() <= 4, "a colour of more than 4 planes");
  return 0;
}
