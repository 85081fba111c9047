#include "cli/batch.h"

#include <algorithm>
#include <atomic>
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
  const std::size_t digits = std::max<std::size_t>(4, std::to_string(count).size());
  std::string number = std::to_string(index + 1);
  return "clouds-" + std::string(digits - number.size(), '0') + number;
}

}  // namespace

bool ExpandPattern(const std::string& pattern, const std::string& name, const std::string& extension,
                   std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out.push_back(pattern[i]);
      continue;
    }
    const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    if (next == 'n') {
      out += name;
    } else if (next == 'e') {
      out += extension;
    } else if (next == '%') {
      out.push_back('%');
    } else {
      return false;
    }
    ++i;
  }
  return true;
}

std::string PlanBatch(const BatchNaming& naming, std::vector<BatchItem>& items) {
  items.clear();
  const std::int32_t count = naming.inputs.empty() ? naming.canvases : std::int32_t(naming.inputs.size());
  std::string folder = naming.outputDir;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::map<std::string, std::string> named;  // output -> what it was made from
  for (std::int32_t i = 0; i < count; ++i) {
    BatchItem item;
    std::string base, name, extension;
    if (naming.inputs.empty()) {
      name = CanvasName(i, count);
      extension = naming.canvasExtension;
      base = name + "." + extension;
    } else {
      item.input = naming.inputs[std::size_t(i)];
      if (item.input == "-") return "standard input can only be the one INPUT of a run";
      base = BaseName(item.input);
      SplitName(base, name, extension);
    }
    if (!naming.outputPattern.empty()) {
      if (!ExpandPattern(naming.outputPattern, name, extension, item.output)) {
        return "-o '" + naming.outputPattern + "': a pattern takes %n (name), %e (extension) and %% only";
      }
    } else {
      item.output = (folder == "/" ? "" : folder) + "/" + base;
    }
    const std::string from = item.input.empty() ? "canvas " + std::to_string(i + 1) : "'" + item.input + "'";
    const auto [at, fresh] = named.emplace(item.output, from);
    if (!fresh) {
      return "the outputs of " + at->second + " and " + from + " would both be '" + item.output +
             "'; use a pattern with %n";
    }
    items.push_back(std::move(item));
  }
  return "";
}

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
  s.jobs = std::min(s.jobs, files);
  s.threads = askedThreads > 0 ? askedThreads : std::max(1, cores / s.jobs);
  return s;
}

}  // namespace orvel
