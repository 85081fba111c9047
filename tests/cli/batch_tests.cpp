// Batches: how outputs are named, how the cores are shared, and runs of the
// module on several threads at once giving what single runs give.
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "batch.h"
#include "run_filter.h"
#include "test_support.h"

namespace {

using namespace orvel;

struct NamingCase {
  std::vector<std::string> inputs;
  std::int32_t canvases;
  std::string outputDir, pattern;
  std::vector<std::string> outputs;  // empty: refused
  std::string problem;               // part of the reason
};

const NamingCase kNamingCases[] = {
    {{"a/photo.png", "b/sky.tif"}, 0, "out", "", {"out/photo.png", "out/sky.tif"}, ""},
    {{"photo.png"}, 0, "out/", "", {"out/photo.png"}, ""},
    {{"photo.png"}, 0, "/", "", {"/photo.png"}, ""},
    {{}, 3, "out", "", {"out/clouds-0001.png", "out/clouds-0002.png", "out/clouds-0003.png"}, ""},
    {{}, 10000, "o", "", {}, ""},  // checked below: five digits
    {{"a/photo.png", "sky.tif"}, 0, "", "out/%n-clouds.%e", {"out/photo-clouds.png", "out/sky-clouds.tif"}, ""},
    {{"photo.png"}, 0, "", "%n.tif", {"photo.tif"}, ""},
    {{"archive.tar.png", ".hidden", "noext"},
     0,
     "",
     "x/%n[%e]",
     {"x/archive.tar[png]", "x/.hidden[]", "x/noext[]"},
     ""},
    {{}, 2, "", "c-%n.%e", {"c-clouds-0001.png", "c-clouds-0002.png"}, ""},
    {{"p.png"}, 0, "", "100%%-%n.png", {"100%-p.png"}, ""},
    {{"a/x.png", "b/x.png"}, 0, "out", "", {}, "would both be 'out/x.png'"},
    {{"a.png", "b.png"}, 0, "", "same.png", {}, "would both be 'same.png'"},
    {{"a.png"}, 0, "", "%d.png", {}, "%n (name), %e (extension)"},
    {{"a.png"}, 0, "", "x%", {}, "%n (name), %e (extension)"},
    {{"a.png", "-"}, 0, "out", "", {}, "standard input"},
};

TEST(Batch, OutputsAreNamedAfterInputsOrNumbered) {
  for (const NamingCase& c : kNamingCases) {
    BatchNaming naming;
    naming.inputs = c.inputs;
    naming.canvases = c.canvases;
    naming.outputDir = c.outputDir;
    naming.outputPattern = c.pattern;
    std::vector<BatchItem> items;
    const std::string problem = PlanBatch(naming, items);
    const std::string label = c.pattern + c.outputDir + " " + std::to_string(c.canvases);
    if (!c.problem.empty()) {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << label << ": " << problem;
      continue;
    }
    ASSERT_EQ(problem, "") << label;
    if (c.canvases == 10000) {
      ASSERT_EQ(items.size(), 10000u);
      EXPECT_EQ(items.front().output, "o/clouds-00001.png");
      EXPECT_EQ(items.back().output, "o/clouds-10000.png");
      continue;
    }
    ASSERT_EQ(items.size(), c.outputs.size()) << label;
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].output, c.outputs[i]) << label;
      EXPECT_EQ(items[i].input, c.inputs.empty() ? "" : c.inputs[i]) << label;
    }
  }
}

TEST(Batch, JobsAndThreadsShareTheCores) {
  const struct {
    std::int32_t cores, files, jobs, threads;
    Sharing expected;
  } cases[] = {
      {15, 64, 0, 0, {15, 1}},  // many files: one per core
      {15, 1, 0, 0, {1, 15}},   // one file: every core encodes it
      {15, 4, 0, 0, {4, 3}},    {15, 64, 5, 0, {5, 3}}, {15, 64, 0, 4, {3, 4}}, {15, 64, 2, 2, {2, 2}},
      {2, 64, 0, 0, {2, 1}},    {1, 8, 0, 0, {1, 1}},   {15, 3, 8, 0, {3, 5}},  // no more jobs than files
      {15, 64, 0, 32, {1, 32}},
  };
  for (const auto& c : cases) {
    const Sharing s = ShareCores(c.cores, c.files, c.jobs, c.threads);
    EXPECT_EQ(s.jobs, c.expected.jobs) << c.cores << " " << c.files << " " << c.jobs << " " << c.threads;
    EXPECT_EQ(s.threads, c.expected.threads) << c.cores << " " << c.files << " " << c.jobs << " " << c.threads;
  }
}

TEST(Batch, EveryJobRunsOnce) {
  for (std::int32_t jobs : {1, 3, 16}) {
    std::vector<std::atomic<int>> runs(100);
    RunJobs(100, jobs, [&](std::int32_t i) { ++runs[std::size_t(i)]; });
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1) << jobs;
  }
}

// What one run makes, alone or beside others.
struct ModuleRun {
  standin::Filter filter;
  bool centred;
  bool fresh;  // a fresh seed from the tick count, else a replayed one
  std::uint32_t seed;
};

Picture RunOnce(const standin::Module& module, const ModuleRun& r, RecordedItems& written) {
  Picture picture = clitest::RandomPicture(Mode::rgb, 3, 0, 211, 97, 8, r.seed);
  RunRequest request;
  request.filter = r.filter;
  request.area = {0, 0, 211, 97};
  request.centred = r.centred;
  DefaultColours(picture.mode, request.foreground, request.background);
  if (r.fresh) {
    request.tickCount = r.seed;
  } else {
    request.replay = true;
    request.recorded = {{kSeedKey, std::int32_t(r.seed)}};
  }
  const RunOutcome outcome = RunModule(module, picture, request);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_TRUE(outcome.errors.empty());
  written = outcome.written;
  return picture;
}

TEST(Batch, RunsOnSeveralThreadsAtOnceMakeWhatSingleRunsMake) {
  standin::Module module;
  ASSERT_EQ(standin::LoadModule(standin::DefaultModulePath(), module), "");
  std::vector<ModuleRun> runs;
  for (std::uint32_t i = 0; i < 24; ++i) {
    runs.push_back(
        {i % 3 == 0 ? standin::Filter::difference : standin::Filter::plain, i % 2 == 0, i % 4 == 1, 1000 + i * 7919});
  }
  std::vector<Picture> alone(runs.size()), together(runs.size());
  std::vector<RecordedItems> aloneWritten(runs.size()), togetherWritten(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) alone[i] = RunOnce(module, runs[i], aloneWritten[i]);
  // Every run on its own thread, all let go at once, a few times over.
  for (int round = 0; round < 4; ++round) {
    std::latch start(std::ptrdiff_t(runs.size()));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        together[i] = RunOnce(module, runs[i], togetherWritten[i]);
      });
    }
    for (std::thread& t : threads) t.join();
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(clitest::CompareSamples(alone[i], together[i]), "") << "run " << i;
      EXPECT_EQ(aloneWritten[i], togetherWritten[i]) << "run " << i;
    }
  }
  standin::UnloadModule(module);
}

}  // namespace
