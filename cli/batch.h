// Several pictures in one run: the names of their outputs, and workers that
// run them side by side.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/problem.h"

namespace orvel {

struct BatchItem {
  std::string input;  // empty: a new canvas
  std::string output;
};

// How the outputs are named: after the inputs (or clouds-0001 ... for new
// canvases) in `outputDir`, or by the pattern of -o, where %n is the input's
// name without its folder and extension, %e its extension, %i the file's
// number in the batch (from 1; %03i with zeros to 3 digits, %3i with spaces,
// as C's printf), %s its seed and %% a percent sign (a new canvas's name is
// clouds-0001 ..., its extension `canvasExtension`).
struct BatchNaming {
  std::vector<std::string> inputs;
  std::int32_t canvases = 0;  // --count
  std::string outputDir;
  std::string outputPattern;
  std::string canvasExtension = "png";
  std::optional<std::uint32_t> firstSeed;  // the first file's, the others' following it; none: %s is refused
};

// Answers "" and one item per file, or a one-line reason: a pattern that
// names several files the same, or one that names no input.
host::Problem PlanBatch(const BatchNaming& naming, std::vector<BatchItem>& items);

// One file's values for a pattern's placeholders.
struct PatternValues {
  std::string name, extension;
  std::int32_t number = 1;
  std::optional<std::uint32_t> seed;
};

// The pattern with its placeholders replaced, or what is wrong with it.
host::Problem ExpandPattern(const std::string& pattern, const PatternValues& values, std::string& out);

// Whether the pattern names the seed (%s).
bool NamesSeed(const std::string& pattern);

// Runs work(0) ... work(count - 1) on `jobs` threads (the caller's among
// them), each index once, in order of starting.
void RunJobs(std::int32_t count, std::int32_t jobs, const std::function<void(std::int32_t)>& work);

// How many files run at once and how many threads each encodes with, from
// what was asked (0: not asked): every core busy, none asked twice over.
struct Sharing {
  std::int32_t jobs = 1, threads = 1;
};
Sharing ShareCores(std::int32_t cores, std::int32_t files, std::int32_t askedJobs, std::int32_t askedThreads);

}  // namespace orvel
