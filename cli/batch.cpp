/*
 * Plans the output name of each file in a batch and spreads the files over threads. PlanBatch
 * gathers a file's name, extension, number and seed, passes them through ExpandPattern when a
 * pattern is given or joins folder and name otherwise, and refuses a batch in which two outputs
 * come out as the same string. ShareCores then settles how many files run at once, and RunJobs
 * hands out their indices from one shared counter. Nothing here touches the file system.
 */
#include "cli/batch.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <system_error>
#include <thread>

namespace orvel {

namespace {

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "photo.png" -> "photo", "png"; a leading dot is part of the name.
void SplitName(const std::string& base, std::string& name, std::string& extension) {
  // Only the last dot splits: "a.tar.gz" gives "a.tar" and "gz".
  const std::size_t dot = base.find_last_of('.');
  if (dot == std::string::npos || dot == 0) {
    name = base;
    extension.clear();
  } else {
    name = base.substr(0, dot);
    extension = base.substr(dot + 1);
  }
}

std::string CanvasName(std::int32_t index, std::int32_t count) {
  // At least four digits, more when the count needs them: of 12000 canvases the first is
  // clouds-00001. An index below count keeps the subtraction from going under zero.
  const std::size_t digits = std::max<std::size_t>(4, std::to_string(count).size());
  std::string number = std::to_string(index + 1);
  return "clouds-" + std::string(digits - number.size(), '0') + number;
}

// The pattern with the file's number before its extension: what tells
// outputs of the same name apart.
std::string WithNumber(const std::string& pattern) {
  const std::size_t slash = pattern.find_last_of('/');
  const std::size_t dot = pattern.find_last_of('.');
  // A dot in a folder's name does not count: "out/%n.png" becomes "out/%n-%i.png", but "out.d/pic"
  // becomes "out.d/pic-%i".
  const std::size_t at = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : pattern.size();
  return pattern.substr(0, at) + "-%i" + pattern.substr(at);
}

}  // namespace

// One pass over the pattern; inserted values are not scanned again, so a percent sign in an
// input's name stays as it is. After a problem, out holds the part expanded so far.
host::Problem ExpandPattern(const std::string& pattern, const PatternValues& values, std::string& out) {
  const std::string takes =
      "-o '" + pattern + "': a pattern takes %n (name), %e (extension), %i (number), %s (seed) and %% only";
  out.clear();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out.push_back(pattern[i]);
      continue;
    }
    // printf's flag and width, for %i: %03i, %3i.
    std::size_t at = i + 1;
    const bool zeros = at < pattern.size() && pattern[at] == '0';
    if (zeros) ++at;
    std::size_t width = 0;
    // Two digits of width at most, so padding stays below 100 characters; in %123i the 3 is then
    // taken for the kind and refused.
    for (int digits = 0; at < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[at])) && digits < 2;
         ++digits) {
      width = width * 10 + std::size_t(pattern[at++] - '0');
    }
    // A percent sign at the very end gives '\0', which falls through to the refusal.
    const char kind = at < pattern.size() ? pattern[at] : '\0';
    if ((zeros || width > 0) && kind != 'i') return takes;
    if (kind == 'n') {
      out += values.name;
    } else if (kind == 'e') {
      out += values.extension;
    } else if (kind == 'i') {
      const std::string number = std::to_string(values.number);
      // The width is a minimum: with %03i, 7 becomes 007 and 1234 stays whole.
      if (number.size() < width) out.append(width - number.size(), zeros ? '0' : ' ');
      out += number;
    } else if (kind == 's') {
      // NamesSeed searches for the words "%s names the seed"; change them in both places.
      if (!values.seed) return "-o '" + pattern + "': %s names the seed, which a replay's recipe gives: give --seed";
      out += std::to_string(*values.seed);
    } else if (kind == '%') {
      out.push_back('%');
    } else {
      return takes;
    }
    i = at;
  }
  return {};
}

// Expands with no seed set and recognises the refusal that %s then meets. A faulty placeholder
// before the %s ends the expansion first, and the answer is false.
bool NamesSeed(const std::string& pattern) {
  PatternValues values;
  std::string out;
  return ExpandPattern(pattern, values, out).reason.find("%s names the seed") != std::string::npos;
}

host::Problem PlanBatch(const BatchNaming& naming, std::vector<BatchItem>& items) {
  items.clear();
  const std::int32_t count = naming.inputs.empty() ? naming.canvases : std::int32_t(naming.inputs.size());
  std::string folder = naming.outputDir;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::map<std::string, std::string> named;  // output -> what it was made from
  for (std::int32_t i = 0; i < count; ++i) {
    BatchItem item;
    PatternValues values;
    values.number = i + 1;
    // Unsigned arithmetic wraps: after seed 4294967295 comes 0.
    if (naming.firstSeed) values.seed = *naming.firstSeed + std::uint32_t(i);
    std::string base;
    if (naming.inputs.empty()) {
      values.name = CanvasName(i, count);
      values.extension = naming.canvasExtension;
      base = values.name + "." + values.extension;
    } else {
      item.input = naming.inputs[std::size_t(i)];
      if (item.input == "-") return "standard input can only be the one INPUT of a run";
      base = BaseName(item.input);
      SplitName(base, values.name, values.extension);
    }
    if (!naming.outputPattern.empty()) {
      if (host::Problem problem = ExpandPattern(naming.outputPattern, values, item.output)) return problem;
    } else {
      // The root folder is dropped here so that its outputs begin with one slash, not two.
      item.output = (folder == "/" ? "" : folder) + "/" + base;
    }
    const std::string from = item.input.empty() ? "canvas " + std::to_string(i + 1) : "'" + item.input + "'";
    // emplace leaves an earlier entry alone, so on a clash at->second still tells which file took
    // the name first. Only the strings are compared; PlanOutputs looks for different spellings of
    // one file.
    const auto [at, fresh] = named.emplace(item.output, from);
    if (!fresh) {
      // The number tells any two files apart.
      const std::string apart =
          naming.outputPattern.empty() ? (folder == "/" ? "" : folder) + "/%n-%i.%e" : WithNumber(naming.outputPattern);
      return "the outputs of " + at->second + " and " + from + " would both be '" + item.output +
             "'; tell them apart with %i, the file's number: -o '" + apart + "'";
    }
    items.push_back(std::move(item));
  }
  return {};
}

// Returns once all the work is done. The calling thread takes indices too, so only jobs - 1
// threads are started and the work gets done even if none can be. work is called from several
// threads at once and must guard what it shares.
void RunJobs(std::int32_t count, std::int32_t jobs, const std::function<void(std::int32_t)>& work) {
  std::atomic<std::int32_t> next{0};
  const auto take = [&] {
    for (std::int32_t i; (i = next.fetch_add(1)) < count;) work(i);
  };
  std::vector<std::thread> threads;
  for (std::int32_t j = 1; j < std::min(jobs, count); ++j) {
    try {
      threads.emplace_back(take);
    } catch (const std::system_error&) {
      break;  // fewer workers do it all
    }
  }
  take();
  for (std::thread& t : threads) t.join();
}

Sharing ShareCores(std::int32_t cores, std::int32_t files, std::int32_t askedJobs, std::int32_t askedThreads) {
  cores = std::max(cores, 1);
  files = std::max(files, 1);
  Sharing s;
  if (askedJobs > 0) {
    s.jobs = askedJobs;
  } else if (askedThreads > 0) {
    s.jobs = std::max(1, cores / askedThreads);
  } else {
    s.jobs = cores;
  }
  // Capped before the cores are divided, so a few files get more threads each: 8 cores and 3 files
  // give 3 jobs of 2 threads. With 3 threads asked for and 20 files, 8 cores give 2 jobs of 3.
  s.jobs = std::min(s.jobs, files);
  s.threads = askedThreads > 0 ? askedThreads : std::max(1, cores / s.jobs);
  return s;
}

}  // namespace orvel
