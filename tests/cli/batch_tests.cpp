// Batches: how outputs are named, how the cores are shared, runs of the
// module on several threads at once giving what single runs give, and whole
// batches through the command: seeds, failures, refusals and Ctrl-C.
#include <fcntl.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <optional>
#include <set>
#include <thread>

#include "cli/batch.h"
#include "cli/run_filter.h"
#include "files/image_files.h"
#include "test_support.h"

namespace {

using namespace orvel;

// One row of the naming table. Inputs are given for existing files, or canvases for new ones with
// no input. A row with a problem is checked only for that text in the reason; the other rows must
// plan without one.
struct NamingCase {
  std::vector<std::string> inputs;
  std::int32_t canvases;
  std::string outputDir, pattern;
  std::vector<std::string> outputs;  // empty: refused
  std::string problem;               // part of the reason
  std::optional<std::uint32_t> firstSeed = std::nullopt;
};

// The rows fix the pattern language. %n drops the folder and the last extension only, so
// archive.tar.png gives archive.tar and png, while .hidden and noext have an empty %e. %i counts
// from 1, and a width pads with zeros for %03i but with spaces for %3i. %s counts on from
// firstSeed and wraps, so 4294967295 is followed by 0.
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
    {{"a/x.png", "b/x.png"},
     0,
     "out",
     "",
     {},
     "would both be 'out/x.png'; tell them apart with %i, the file's number: -o 'out/%n-%i.%e'"},
    {{"a/x.png", "b/x.png"},
     0,
     "",
     "o/%n.%e",
     {},
     "would both be 'o/x.png'; tell them apart with %i, the file's number: -o 'o/%n-%i.%e'"},
    {{"a/x.png", "b/x.png"}, 0, "", "%n-%i.%e", {"x-1.png", "x-2.png"}, ""},
    {{}, 3, "", "v-%i.png", {"v-1.png", "v-2.png", "v-3.png"}, ""},
    {{}, 2, "", "v-%03i.png", {"v-001.png", "v-002.png"}, ""},
    {{}, 2, "", "v%3i.png", {"v  1.png", "v  2.png"}, ""},
    {{}, 2, "", "s-%s.%e", {"s-4294967295.png", "s-0.png"}, "", 4294967295u},
    {{"a.png"}, 0, "", "%s.png", {}, "%s names the seed, which a replay's recipe gives: give --seed"},
    {{"a.png"}, 0, "", "%03n.png", {}, "%i (number), %s (seed)"},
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
    naming.firstSeed = c.firstSeed;
    std::vector<BatchItem> items;
    const std::string problem = PlanBatch(naming, items).reason;
    const std::string label = c.pattern + c.outputDir + " " + std::to_string(c.canvases);
    // Only a part of the reason is compared, so its wording can grow around that part. The planned
    // items are not looked at after a refusal.
    if (!c.problem.empty()) {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << label << ": " << problem;
      continue;
    }
    ASSERT_EQ(problem, "") << label;
    // The row lists no outputs, so it has to leave before the size comparison below. Five digits
    // are used from the first file on, not just for the last one, which keeps the names in order
    // when sorted.
    if (c.canvases == 10000) {
      ASSERT_EQ(items.size(), 10000u);
      EXPECT_EQ(items.front().output, "o/clouds-00001.png");
      EXPECT_EQ(items.back().output, "o/clouds-10000.png");
      continue;
    }
    ASSERT_EQ(items.size(), c.outputs.size()) << label;
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].output, c.outputs[i]) << label;
      // A new canvas has no file to read, which the plan shows as an empty input.
      EXPECT_EQ(items[i].input, c.inputs.empty() ? "" : c.inputs[i]) << label;
    }
  }
}

// A 0 for jobs or threads means that the number is left to ShareCores. Division drops the
// remainder: 15 cores over 4 files give 4 jobs of 3 threads, and 4 threads asked for give 15 / 4 =
// 3 jobs. When 32 threads are asked for on 15 cores the quotient is 0, yet one job must remain.
// When both numbers are given, as with 2 and 2, they stand as they are.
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
    // The counters are atomic because several workers may be counting at the same moment. An index
    // handed out twice shows as 2 and a skipped one as 0, where a single total could hide one
    // behind the other.
    std::vector<std::atomic<int>> runs(100);
    RunJobs(100, jobs, [&](std::int32_t i) { ++runs[std::size_t(i)]; });
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1) << jobs;
  }
}

// What one run makes, alone or beside others.
struct ModuleRun {
  host::Filter filter;
  bool centred;
  bool fresh;  // a fresh seed from the tick count, else a replayed one
  // Also seeds the random input picture, so two calls with the same ModuleRun start from identical
  // samples.
  std::uint32_t seed;
};

// Builds the picture and the request from r alone, so that a difference between two calls can only
// come from the module or the code that runs it. The filter works on the picture in place; the
// items it records go out through written.
Picture RunOnce(const host::Module& module, const ModuleRun& r, RecordedItems& written) {
  Picture picture = clitest::RandomPicture(Mode::rgb, 3, 0, 211, 97, 8, r.seed);
  RunRequest request;
  request.filter = r.filter;
  request.area = {0, 0, 211, 97};
  request.centred = r.centred;
  DefaultColours(picture.mode, request.foreground, request.background);
  if (r.fresh) {
    // The two ways to a seed are exclusive: a fresh run leaves replay unset and supplies the clock
    // value, while a replayed run brings its seed as a recorded item.
    request.tickCount = r.seed;
  } else {
    request.replay = true;
    request.recorded = {{kSeedKey, std::int32_t(r.seed)}};
  }
  const RunOutcome outcome = RunModule(module, picture, request);
  // These are EXPECT checks because the ASSERT macros return without a value and so cannot be used
  // in a function that returns a Picture.
  EXPECT_EQ(outcome.result, 0);
  EXPECT_TRUE(outcome.errors.empty());
  written = outcome.written;
  return picture;
}

// The runs are first made one after another as the reference, then all together on one loaded
// module. State shared between threads, such as a random generator or an error word, would show as
// differing samples or recorded items.
TEST(Batch, RunsOnSeveralThreadsAtOnceMakeWhatSingleRunsMake) {
  host::Module module;
  ASSERT_EQ(host::LoadModule(host::DefaultModulePath(), module).reason, "");
  std::vector<ModuleRun> runs;
  for (std::uint32_t i = 0; i < 24; ++i) {
    // The three remainders mix the filters, centring and seed sources, so unlike runs overlap in
    // time. Run 9, for example, is a difference run, not centred, with a fresh seed from tick
    // count 1000 + 9 × 7919 = 72271.
    runs.push_back(
        {i % 3 == 0 ? host::Filter::difference : host::Filter::plain, i % 2 == 0, i % 4 == 1, 1000 + i * 7919});
  }
  // Sized before a thread starts, so each thread writes only to its own element and no vector
  // reallocates under another. That is why no lock is needed.
  std::vector<Picture> alone(runs.size()), together(runs.size());
  std::vector<RecordedItems> aloneWritten(runs.size()), togetherWritten(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) alone[i] = RunOnce(module, runs[i], aloneWritten[i]);
  // Every run on its own thread, all let go at once, a few times over.
  for (int round = 0; round < 4; ++round) {
    // A latch cannot be reset, so each round makes its own. Its count must equal the number of
    // threads, or arrive_and_wait would never let them go.
    std::latch start(std::ptrdiff_t(runs.size()));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      // The index is captured by value because the loop changes it while the threads run. The rest
      // is captured by reference, which holds only because the threads are joined before the latch
      // and vectors go away.
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        together[i] = RunOnce(module, runs[i], togetherWritten[i]);
      });
    }
    // Joining also makes the threads' writes visible here, so the comparison has to come after it.
    for (std::thread& t : threads) t.join();
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(clitest::CompareSamples(alone[i], together[i]), "") << "run " << i;
      EXPECT_EQ(aloneWritten[i], togetherWritten[i]) << "run " << i;
    }
  }
  // The module may be unloaded only now, when no thread can still be running its code.
  host::UnloadModule(module);
}

}  // namespace

namespace {

using clitest::RunOrvel;
using clitest::ScratchDir;

// Counts only lines closed by a newline: "a\nb" gives just "a". An output cut off in the middle of
// its last line therefore comes out one line short in the tests that compare counts.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The file a single run with this seed writes.
std::string SingleRun(std::vector<std::string> args, std::uint32_t seed, const std::string& output) {
  // args is this function's own copy, so adding to it leaves the caller's list as it was.
  args.insert(args.end(), {"--seed", std::to_string(seed), "-o", output});
  const auto run = RunOrvel(args);
  EXPECT_EQ(run.status, 0) << run.err;
  return clitest::ReadBytes(output);
}

// The file format follows from the path's extension. A failed ASSERT in here ends only this helper
// and not the test that called it, which goes on with the file missing or incomplete.
void WritePicture(const std::string& path, const Picture& picture) {
  FileFormat format = FileFormat::png;
  ASSERT_EQ(FormatFromPath(path, format).reason, "");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_EQ(orvel::WritePicture(fd, path, format, picture, {}).reason, "");
}

// No seed is given, so the test cannot know the seeds beforehand. It reads each one back from the
// batch's own output and makes the same picture again with a single run.
TEST(BatchCommand, NewCanvasesInOrderEachWithItsOwnSeedAsSingleRunsMakeThem) {
  ScratchDir dir, singles;
  // Four workers share six files and may finish them out of order, but the seed lines must still
  // come in file order.
  const auto run = RunOrvel({"render", "--count", "6", "--size", "40x30", "--output-dir", dir.path, "--jobs", "4"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 6u) << run.out;
  std::set<std::uint32_t> seeds;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string name = dir.Path("clouds-000" + std::to_string(i + 1) + ".png");
    const std::string prefix = name + ": seed ";
    ASSERT_EQ(lines[i].compare(0, prefix.size(), prefix), 0) << lines[i];
    const std::uint32_t seed = std::uint32_t(std::stoul(lines[i].substr(prefix.size())));
    seeds.insert(seed);
    // Compared inside EXPECT_TRUE, as elsewhere in these tests, because EXPECT_EQ would print the
    // raw image bytes when they differ.
    EXPECT_TRUE(clitest::ReadBytes(name) ==
                SingleRun({"render", "--size", "40x30"}, seed, singles.Path(std::to_string(i) + ".png")))
        << name;
  }
  // The set drops duplicates, so six entries mean that no two files shared a seed.
  EXPECT_EQ(seeds.size(), 6u) << "seeds repeat: " << run.out;
  EXPECT_EQ(dir.Names().size(), 6u);
}

// --seed S numbers the files' seeds from S (on past 4294967295 to 0), so
// that each is made again alone with its own; a recording's seed is shared.
TEST(BatchCommand, ASeedStartsTheBatchsSeedsARecordingsIsSharedByAll) {
  ScratchDir dir;
  clitest::WriteBytes(dir.Path("seed.rec"), "orvel-recording 1\nFlRs 77\n");
  const struct {
    std::vector<std::string> given;
    // The seeds expected for the three files in order. The second row crosses the end of the
    // 32-bit range: 4294967294, 4294967295, then 0.
    std::uint32_t seeds[3];
  } cases[] = {
      {{"--seed", "77"}, {77, 78, 79}},
      {{"--seed", "4294967294"}, {4294967294u, 4294967295u, 0}},
      {{"--replay", dir.Path("seed.rec")}, {77, 77, 77}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"render", "--count",           "3",         "--size", "50x20", "--centred",
                                     "-o",     dir.Path("c-%n.%e"), "--threads", "2"};
    args.insert(args.end(), c.given.begin(), c.given.end());
    const auto run = RunOrvel(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string lines;
    for (int i = 0; i < 3; ++i) {
      const std::string name = dir.Path("c-clouds-000" + std::to_string(i + 1) + ".png");
      lines += name + ": seed " + std::to_string(c.seeds[i]) + "\n";
      const std::string single =
          SingleRun({"render", "--size", "50x20", "--centred"}, c.seeds[i], dir.Path("single.png"));
      // The single run is given --seed even where the batch replayed a recording, so this also
      // shows that a recorded 77 and --seed 77 make the same file. The runs can share single.png
      // because its bytes are read before the next run replaces it.
      EXPECT_TRUE(clitest::ReadBytes(name) == single) << name << " " << c.given[1];
    }
    EXPECT_EQ(run.out, lines);
  }
}

// The two inputs differ in mode, size and file format, so an output that took its settings from
// its neighbour would not match its single run.
TEST(BatchCommand, InputsNamedAfterThemselvesOrByAPattern) {
  ScratchDir dir, out, singles;
  WritePicture(dir.Path("a.png"), clitest::RandomPicture(Mode::grey, 1, 0, 33, 21, 8, 1));
  WritePicture(dir.Path("b.tif"), clitest::RandomPicture(Mode::rgb, 3, 0, 20, 31, 16, 2));
  const auto run =
      RunOrvel({"difference", dir.Path("a.png"), dir.Path("b.tif"), "--seed", "3", "--output-dir", out.path + "/"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, out.Path("a.png") + ": seed 3\n" + out.Path("b.tif") + ": seed 4\n");
  EXPECT_TRUE(clitest::ReadBytes(out.Path("a.png")) ==
              SingleRun({"difference", dir.Path("a.png")}, 3, singles.Path("a.png")));
  EXPECT_TRUE(clitest::ReadBytes(out.Path("b.tif")) ==
              SingleRun({"difference", dir.Path("b.tif")}, 4, singles.Path("b.tif")));
  const auto patterned =
      RunOrvel({"difference", dir.Path("a.png"), dir.Path("b.tif"), "--seed", "3", "-o", out.Path("%n-marbled.%e")});
  ASSERT_EQ(patterned.status, 0) << patterned.err;
  // The same inputs and seed under other names must give the same bytes. The files from the first
  // batch serve as the reference, as they were compared with single runs above.
  EXPECT_TRUE(clitest::ReadBytes(out.Path("a-marbled.png")) == clitest::ReadBytes(out.Path("a.png")));
  EXPECT_TRUE(clitest::ReadBytes(out.Path("b-marbled.tif")) == clitest::ReadBytes(out.Path("b.tif")));
}

// --output-dir is made with the folders above it, as mkdir -p makes them.
TEST(BatchCommand, TheOutputFolderIsMadeWithItsParents) {
  ScratchDir dir;
  // The three folders are taken in this order on purpose: the first needs its parent made too, the
  // second is the same folder, now present and with files in it, and the third needs only itself
  // made beside it.
  for (const std::string& folder : {dir.Path("new/deeper/"), dir.Path("new/deeper"), dir.Path("new/other")}) {
    const auto run = RunOrvel({"render", "--count", "2", "--size", "8x8", "-q", "--output-dir", folder});
    ASSERT_EQ(run.status, 0) << folder << ": " << run.err;
    EXPECT_EQ(ScratchDir::NamesIn(folder), (std::vector<std::string>{"clouds-0001.png", "clouds-0002.png"}));
  }
  EXPECT_EQ(ScratchDir::NamesIn(dir.Path("new")), (std::vector<std::string>{"deeper", "other"}));
}

// A pattern names each file by its number and seed, fresh or given.
TEST(BatchCommand, PatternsNameTheNumberAndTheSeed) {
  ScratchDir dir;
  const auto given =
      RunOrvel({"render", "--count", "2", "--size", "8x8", "--seed", "7", "-o", dir.Path("c-%02i-%s.png")});
  ASSERT_EQ(given.status, 0) << given.err;
  // %02i turns 1 into 01, and %s follows the file's own seed, 7 and then 8, the same number as its
  // line reports.
  EXPECT_EQ(given.out, dir.Path("c-01-7.png") + ": seed 7\n" + dir.Path("c-02-8.png") + ": seed 8\n");
  const auto fresh = RunOrvel({"render", "--count", "3", "--size", "8x8", "-o", dir.Path("f-%s.png")});
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  const std::vector<std::string> lines = Lines(fresh.out);
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) {
    // Fresh seeds are not known beforehand, so the seed is taken from the end of the line and the
    // whole line is rebuilt from it. That ties the seed in the file name to the one reported.
    const std::string seed = line.substr(line.rfind(' ') + 1);
    EXPECT_EQ(line, dir.Path("f-" + seed + ".png") + ": seed " + seed);
  }
  clitest::WriteBytes(dir.Path("seed.rec"), "orvel-recording 1\nFlRs 77\n");
  const auto replayed = RunOrvel(
      {"render", "--count", "2", "--size", "8x8", "--replay", dir.Path("seed.rec"), "-o", dir.Path("r-%s.png")});
  EXPECT_EQ(replayed.status, 2);
  EXPECT_NE(replayed.err.find("%s names the seed"), std::string::npos) << replayed.err;
}

TEST(BatchCommand, OneBadFileDoesNotStopTheOthers) {
  ScratchDir dir, out;
  WritePicture(dir.Path("good1.png"), clitest::RandomPicture(Mode::grey, 1, 0, 30, 30, 8, 1));
  WritePicture(dir.Path("good2.png"), clitest::RandomPicture(Mode::rgb, 3, 0, 30, 30, 8, 2));
  // The bytes start with the genuine PNG signature, so the file passes for a PNG by name and by
  // its first bytes and fails only when its contents are read.
  clitest::WriteBytes(dir.Path("bad.png"), "\x89PNG\r\n\x1a\nnot really");
  const auto run = RunOrvel({"difference", dir.Path("good1.png"), dir.Path("bad.png"), dir.Path("missing.png"),
                             dir.Path("good2.png"), "--output-dir", out.path});
  // One failed file is enough for status 1, even though the two good ones were written.
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> errors = Lines(run.err);
  ASSERT_EQ(errors.size(), 2u) << run.err;
  EXPECT_NE(run.err.find("bad.png"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("missing.png"), std::string::npos) << run.err;
  EXPECT_EQ(Lines(run.out).size(), 2u) << run.out;
  // The failed inputs must leave nothing in the output folder, not even an empty or partial file.
  EXPECT_EQ(out.Names(), (std::vector<std::string>{"good1.png", "good2.png"}));
}

// libnetpbm leaves a failed read through one process-wide jump: damaged files
// read on several workers at once must each fail on their own thread.
TEST(BatchCommand, DamagedNetpbmFilesOnSeveralWorkersEachFailAlone) {
  ScratchDir dir, out;
  std::vector<std::string> args = {"difference"};
  for (int i = 0; i < 24; ++i) {
    const std::string name = dir.Path("bad" + std::to_string(i) + ".pgm");
    // The header has an x where the width should be, so reading fails inside libnetpbm itself.
    clitest::WriteBytes(name, "P5\nx 4\n255\n0123456789abcdef");
    args.push_back(name);
  }
  WritePicture(dir.Path("good.pgm"), clitest::RandomPicture(Mode::grey, 1, 0, 30, 30, 8, 1));
  // The good file comes last, so it is read after or beside the failures and shows that a worker
  // can still do its job then.
  args.insert(args.end(), {dir.Path("good.pgm"), "--jobs", "8", "--output-dir", out.path});
  const auto run = RunOrvel(args);
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> errors = Lines(run.err);
  EXPECT_EQ(errors.size(), 24u) << run.err;
  for (const std::string& line : errors) EXPECT_NE(line.find("corrupt netpbm file"), std::string::npos) << line;
  EXPECT_EQ(out.Names(), (std::vector<std::string>{"good.pgm"}));
}

TEST(BatchCommand, RefusedWithAReason) {
  ScratchDir dir;
  WritePicture(dir.Path("in.png"), clitest::RandomPicture(Mode::grey, 1, 0, 8, 8, 8, 1));
  std::filesystem::create_directory(dir.Path("a"));
  std::filesystem::create_directory(dir.Path("b"));
  WritePicture(dir.Path("a/x.png"), clitest::RandomPicture(Mode::grey, 1, 0, 8, 8, 8, 1));
  WritePicture(dir.Path("b/x.png"), clitest::RandomPicture(Mode::grey, 1, 0, 8, 8, 8, 1));
  // Status 2 goes with a command line that is refused as given, and status 1 with an output folder
  // that cannot be made because a file stands in its way. In the in.png/sub row that file is the
  // parent, not the folder itself.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"render", "--count", "2", "--size", "8x8", "-o", dir.Path("x.png")}, 2, "names one file"},
      {{"render", "--count", "2", "--size", "8x8", "-o", dir.Path("%n.png"), "--output-dir", dir.path},
       2,
       "exclude each other"},
      {{"difference", dir.Path("a/x.png"), dir.Path("b/x.png"), "--output-dir", dir.path}, 2, "would both be"},
      {{"difference", dir.Path("in.png"), "--output-dir", dir.path}, 2, "would replace the input"},
      {{"render", "--count", "2", "--size", "8x8", "--output-dir", dir.path, "--record", dir.Path("r")},
       2,
       "--record takes a single run"},
      {{"render", "--count", "2", "--size", "8x8", "--format", "png", "-o", "-"}, 2, "standard output"},
      {{"difference", dir.Path("in.png"), "--count", "2", "--output-dir", dir.path}, 2, "--count makes new"},
      {{"render", "--count", "2", "--size", "8x8", "--output-dir", dir.Path("in.png")}, 1, "is not a folder"},
      {{"render", "--count", "2", "--size", "8x8", "--output-dir", dir.Path("in.png/sub")}, 1, "is not a folder"},
      {{"render", "--count", "2", "--size", "8x8", "-o", dir.Path("%x.png")}, 2, "%n (name)"},
      {{"render", "--count", "0", "--size", "8x8", "--output-dir", dir.path}, 2, "--count takes"},
      {{"render", "--size", "8x8", "--threads", "0", "-o", dir.Path("t.png")}, 2, "--threads takes"},
      {{"render", "--size", "8x8", "--jobs", "x", "-o", dir.Path("t.png")}, 2, "--jobs takes"},
  };
  // Taken once, after the set-up and before the first command. A file left behind by one refused
  // command would also fail the rows after it.
  const std::vector<std::string> before = dir.Names();
  for (const auto& c : cases) {
    const auto run = RunOrvel(c.args);
    EXPECT_EQ(run.status, c.status) << c.says << ": " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // Exactly one line, so a refusal is not repeated for each file and brings no usage text with
    // it.
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_EQ(dir.Names(), before) << c.says;
  }
}

TEST(BatchCommand, CtrlCStopsEveryWorkerAndLeavesOnlyWholeFiles) {
  ScratchDir dir, capture;
  // Standard output goes to a file in a folder of its own, which keeps it out of the count of
  // pictures in dir. So many large canvases make sure that work is left when the signal arrives.
  clitest::TerminalRun run = clitest::StartOnTerminal(
      {"render", "--count", "300", "--size", "2048x2048", "--output-dir", dir.path}, capture.Path("out"));
  // Waiting for the progress display makes sure that the batch is under way, so the signal does
  // not merely hit a program that is still starting.
  EXPECT_TRUE(clitest::ReadUntil(run, "%", 120)) << "no progress shown";
  EXPECT_NE(run.seen.find("render "), std::string::npos) << run.seen;
  EXPECT_NE(run.seen.find("/300 ["), std::string::npos) << run.seen;
  kill(run.pid, SIGINT);
  // 130 is the shell convention for a program ended by SIGINT: 128 plus signal number 2.
  EXPECT_EQ(clitest::Finish(run), 130);
  EXPECT_NE(run.seen.find("orvel: cancelled"), std::string::npos) << run.seen;
  const std::vector<std::string> names = dir.Names();
  EXPECT_LT(names.size(), 300u);
  // What is there is whole, and each of them had its seed line.
  const std::string out = clitest::ReadBytes(capture.Path("out"));
  // Equal counts, with each name found in the output below, mean that no file lacks its seed line
  // and no line reports a file that is not there.
  EXPECT_EQ(Lines(out).size(), names.size()) << out;
  for (const std::string& name : names) {
    Picture picture;
    // Reading the picture back is what shows that it is whole, as a file cut short by the signal
    // would still have its name in the folder.
    EXPECT_EQ(ReadPicture(dir.Path(name), picture).reason, "") << name;
    EXPECT_NE(out.find(dir.Path(name) + ": seed "), std::string::npos) << name;
  }
}

}  // namespace
