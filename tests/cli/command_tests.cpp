// End-to-end: the orvel command writes exactly the pixels the module makes
// through the host library, repeats runs from their recorded seed, keeps
// everything outside the area, stops cleanly on Ctrl-C and refuses bad input
// without touching any file.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "cli/run_filter.h"
#include "files/image_files.h"
#include "test_support.h"
#include "tests/host/faults.h"

// Runs the command as a child process in a scratch folder, then judges it by exit status, printed
// text and the files it leaves. For pixel checks, Expected computes the same picture in this
// process with the module TheModule loads once, so both sides must agree sample by sample. The
// signal tests start the command on a terminal, wait for a sign that a phase has begun, send the
// signal and then look for leftovers. HostFailuresAreSaidInWords starts no command and drives the
// module directly. This declaration lets the test that spawns by hand pass on its own environment.
extern char** environ;

namespace {

using namespace orvel;
using clitest::Finish;
using clitest::ReadUntil;
using clitest::RunOrvel;
using clitest::ScratchDir;
using clitest::StartOnTerminal;
using clitest::TerminalRun;

// The static is filled by the lambda on the first call, so the module is loaded once and shared by
// all later callers. ASSERT cannot be used in a function that returns a value; a failed load is
// therefore recorded by EXPECT and the caller still gets the Module as LoadModule left it.
const host::Module& TheModule() {
  static host::Module module = [] {
    host::Module m;
    const std::string problem = host::LoadModule(host::DefaultModulePath(), m).reason;
    EXPECT_EQ(problem, "");
    return m;
  }();
  return module;
}

// What the module makes of a picture, computed here through the host library.
Picture Expected(Picture picture, host::Filter filter, std::uint32_t seed, Area area = {}, bool centred = false,
                 const std::vector<std::uint8_t>& fg = {}, const std::vector<std::uint8_t>& bg = {}) {
  // The picture is taken by value and the module works on that copy, so callers can go on using
  // their own picture as the untouched input.
  RunRequest request;
  request.filter = filter;
  // An area of width 0, which the default argument gives, stands for the whole picture: a 300 x
  // 170 canvas gets {0, 0, 300, 170}.
  request.area = area.width ? area : Area{0, 0, picture.document.width, picture.document.height};
  request.centred = centred;
  // The defaults must come first: the loops then overwrite only as many leading planes as the
  // caller gave values for, and an empty vector leaves the mode's defaults in force.
  DefaultColours(picture.mode, request.foreground, request.background);
  for (std::size_t i = 0; i < fg.size(); ++i) request.foreground[i] = fg[i];
  for (std::size_t i = 0; i < bg.size(); ++i) request.background[i] = bg[i];
  // The seed is handed over as a recorded value to replay, so the module draws none of its own.
  // The cast keeps the 32 bits: a seed of 4294967295 travels as -1.
  request.replay = true;
  request.recorded = {{kSeedKey, std::int32_t(seed)}};
  const RunOutcome outcome = RunModule(TheModule(), picture, request);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_TRUE(outcome.errors.empty());
  return picture;
}

// A file that cannot be read is a recorded failure, not a stop: the caller gets the picture as
// ReadPicture left it, and its comparison still runs.
Picture Read(const std::string& path) {
  Picture picture;
  EXPECT_EQ(ReadPicture(path, picture).reason, "") << path;
  return picture;
}

// Returns void because ASSERT needs that. A failure leaves only this helper; the calling test goes
// on and will usually fail again at the missing file.
void WriteFile(const std::string& path, const Picture& picture) {
  ASSERT_EQ(clitest::WritePictureFile(path, picture), "") << path;
}

// One picture described twice: `mode` is the text for --mode, while pictureMode and modePlanes
// build the same canvas in this process. The two must agree, or the test compares different
// pictures.
struct CanvasCase {
  // The extension picks the format the command writes.
  const char* file;
  const char* mode;
  Mode pictureMode;
  std::int32_t modePlanes;
  // Planes beyond those of the mode: an rgb picture with 1 extra has 4 planes in all.
  std::int32_t extras;
  std::int32_t bits;
};

// Names must differ, since the cases share one scratch folder. JPEG has no row because the samples
// are compared after reading back, and its lossy coding would change them. A multichannel row
// gives its plane count twice, in the mode text and in modePlanes.
const CanvasCase kCanvasCases[] = {
    {"grey.png", "grey", Mode::grey, 1, 0, 8},
    {"grey16.png", "grey", Mode::grey, 1, 0, 16},
    {"rgb.png", "rgb", Mode::rgb, 3, 0, 8},
    {"rgba16.png", "rgb", Mode::rgb, 3, 1, 16},
    {"grey32.tif", "grey", Mode::grey, 1, 0, 32},
    {"rgb16.tif", "rgb", Mode::rgb, 3, 0, 16},
    {"rgb32.tif", "rgb", Mode::rgb, 3, 1, 32},
    {"cmyk.tif", "cmyk", Mode::cmyk, 4, 0, 8},
    {"cmyk16.tif", "cmyk", Mode::cmyk, 4, 0, 16},
    {"lab.tif", "lab", Mode::lab, 3, 0, 8},
    {"lab16.tif", "lab", Mode::lab, 3, 0, 16},
    {"lab32.tif", "lab", Mode::lab, 3, 0, 32},
    {"multi2.tif", "multichannel:2", Mode::multichannel, 2, 0, 8},
    {"multi6.tif", "multichannel:6", Mode::multichannel, 6, 0, 16},
    {"duotone.tif", "duotone", Mode::duotone, 1, 0, 8},
    {"grey-extras.tif", "grey", Mode::grey, 1, 2, 8},
    {"grey16.pgm", "grey", Mode::grey, 1, 0, 16},
    {"rgb.ppm", "rgb", Mode::rgb, 3, 0, 8},
    {"rgba16.pam", "rgb", Mode::rgb, 3, 1, 16},
    {"cmyk.pam", "cmyk", Mode::cmyk, 4, 0, 8},
    {"rgb.webp", "rgb", Mode::rgb, 3, 0, 8},
    {"grey32.exr", "grey", Mode::grey, 1, 0, 32},
    {"rgba32.exr", "rgb", Mode::rgb, 3, 1, 32},
};

// Each case gets a seed of its own, 1001 for the first and 1023 for the last of the 23, so a
// command that ignored --seed could not pass by repeating one picture.
TEST(Command, NewCanvasesReadBackToTheModulesPixels) {
  ScratchDir dir;
  std::uint32_t seed = 1000;
  for (const CanvasCase& c : kCanvasCases) {
    ++seed;
    const auto run =
        RunOrvel({"render", "--size", "300x170", "--mode", c.mode, "--depth", std::to_string(c.bits), "--extra-planes",
                  std::to_string(c.extras), "--seed", std::to_string(seed), "-o", dir.Path(c.file)});
    // ASSERT, because without a finished run there is no file worth reading back.
    ASSERT_EQ(run.status, 0) << c.file << ": " << run.err;
    // The seed line is printed even when the seed was given, and it is all that standard output
    // holds.
    EXPECT_EQ(run.out, "seed " + std::to_string(seed) + "\n");
    // The expected picture starts from an equal blank canvas made by MakeCanvas, so a difference
    // points to the command's options, its run or the file format.
    Picture canvas;
    ASSERT_EQ(MakeCanvas(c.pictureMode, c.modePlanes, c.extras, 300, 170, c.bits, canvas).reason, "");
    EXPECT_EQ(clitest::CompareSamples(Expected(canvas, host::Filter::plain, seed), Read(dir.Path(c.file))), "")
        << c.file;
  }
}

// Input and output share an extension, and neither --mode nor --depth is given, so the output has
// to take both from the input file.
TEST(Command, DifferenceOverFilesKeepsTheirModeAndDepth) {
  ScratchDir dir;
  const struct {
    const char* file;
    Mode mode;
    std::int32_t modePlanes, extras, bits;
  } cases[] = {
      {"rgba.png", Mode::rgb, 3, 1, 8},     {"grey16.png", Mode::grey, 1, 0, 16}, {"lab16.tif", Mode::lab, 3, 0, 16},
      {"cmyk32.tif", Mode::cmyk, 4, 0, 32}, {"rgba.webp", Mode::rgb, 3, 1, 8},    {"grey16.pgm", Mode::grey, 1, 0, 16},
      {"cmyk16.pam", Mode::cmyk, 4, 1, 16}, {"rgb32.exr", Mode::rgb, 3, 0, 32},
  };
  std::uint32_t seed = 77;
  for (const auto& c : cases) {
    // The increment happens in this call, so the picture's random content and the run's --seed
    // below use the same new number, 78 for the first case.
    const Picture input = clitest::RandomPicture(c.mode, c.modePlanes, c.extras, 280, 260, c.bits, ++seed);
    const std::string in = dir.Path(std::string("in-") + c.file), out = dir.Path(std::string("out-") + c.file);
    WriteFile(in, input);
    const std::string before = clitest::ReadBytes(in);
    const auto run = RunOrvel({"difference", in, "--seed", std::to_string(seed), "-o", out});
    ASSERT_EQ(run.status, 0) << c.file << ": " << run.err;
    // Expected starts from the file as read back, not from `input`: both sides then begin with
    // exactly the samples the command saw.
    EXPECT_EQ(clitest::CompareSamples(Expected(Read(in), host::Filter::difference, seed), Read(out)), "") << c.file;
    EXPECT_EQ(clitest::ReadBytes(in), before) << "the input changed";
  }
}

// The two colours are written in different notations, hexadecimal and decimal, so both parsers are
// covered: #1e3c78 must arrive as 30, 60, 120.
TEST(Command, ColoursAndTheCentredStyleReachTheModule) {
  ScratchDir dir;
  const auto run = RunOrvel({"render", "--size", "200x120", "--mode", "rgb", "--fg", "#1e3c78", "--bg", "240,244,255",
                             "--centred", "--seed", "5", "-o", dir.Path("c.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  Picture canvas;
  ASSERT_EQ(MakeCanvas(Mode::rgb, 3, 0, 200, 120, 8, canvas).reason, "");
  const Picture expected = Expected(canvas, host::Filter::plain, 5, {}, true, {0x1e, 0x3c, 0x78}, {240, 244, 255});
  EXPECT_EQ(clitest::CompareSamples(expected, Read(dir.Path("c.png"))), "");
  // The same run without the centred style has to differ from the file. Without this check, a
  // --centred that was accepted and then dropped on both sides would go unnoticed.
  const Picture additive = Expected(canvas, host::Filter::plain, 5, {}, false, {0x1e, 0x3c, 0x78}, {240, 244, 255});
  EXPECT_NE(clitest::CompareSamples(additive, Read(dir.Path("c.png"))), "");
}

// A ramp picture's first row is a ramp of evenly spaced stops, at every depth
// the picture has (16 bits rounded to 8): the same picture as those stops typed.
TEST(Command, ARampPictureIsItsFirstRowsStops) {
  ScratchDir dir;
  for (std::int32_t bits : {8, 16}) {
    Picture ramp;
    ASSERT_EQ(MakeCanvas(Mode::rgb, 3, 0, 3, 2, bits, ramp).reason, "");
    // Indexed by position along the ramp, then by plane. The middle stop is #4080ff, the colour
    // typed in the second run below.
    const std::uint8_t stops[3][3] = {{0, 0, 0}, {0x40, 0x80, 0xff}, {255, 255, 255}};
    for (std::int32_t p = 0; p < 3; ++p)
      for (std::int32_t x = 0; x < 3; ++x) {
        // Only row 0 is filled. The second row keeps what MakeCanvas put there, so a reader that
        // mixed in other rows would be caught if that changed the stops.
        const std::uint8_t v = stops[x][p];
        if (bits == 8) ramp.document.Row(p, 0)[x] = v;
        // Multiplying by 257 repeats the byte in both halves: 0x40 becomes 0x4040 and 255 becomes
        // 65535. Rounding to 8 bits gives back exactly the typed stop, so both depths must match
        // the same typed gradient.
        if (bits == 16) orvel::Row16(ramp.document, p, 0)[x] = std::uint16_t(v * 257);
      }
    const std::string path = dir.Path("ramp" + std::to_string(bits) + ".png");
    ASSERT_EQ(clitest::WritePictureFile(path, ramp), "");
    const auto fromPicture =
        RunOrvel({"render", "--size", "90x60", "--gradient", "@" + path, "--seed", "4", "-q", "-o", dir.Path("a.png")});
    ASSERT_EQ(fromPicture.status, 0) << fromPicture.err;
    const auto typed = RunOrvel({"render", "--size", "90x60", "--gradient", "black, #4080ff, white", "--seed", "4",
                                 "-q", "-o", dir.Path("b.png")});
    ASSERT_EQ(typed.status, 0) << typed.err;
    EXPECT_EQ(clitest::CompareSamples(Read(dir.Path("a.png")), Read(dir.Path("b.png"))), "") << bits << " bits";
  }
}

// Compares whole files rather than samples, so the encoder too has to give the same bytes for the
// same picture.
TEST(Command, AReplayOfARecordingRepeatsTheRunByteForByte) {
  ScratchDir dir;
  const std::vector<std::string> common = {"render", "--size", "333x222", "--mode", "rgb", "--depth", "16"};
  // Takes the extra options by value and appends them to the common ones, so the runs below differ
  // only in what is passed here.
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = common;
    args.insert(args.end(), more.begin(), more.end());
    return RunOrvel(args);
  };
  const auto first = with({"--record", dir.Path("run.rec"), "-o", dir.Path("first.tif")});
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(first.out.rfind("seed ", 0), 0u) << first.out;
  // Cuts the number out of the line by dropping the 5 characters of "seed " and the final newline:
  // "seed 123\n" has 9 characters, so this takes 9 - 6 = 3 from position 5.
  const std::string seed = first.out.substr(5, first.out.size() - 6);
  // Pins the recording's exact text, including the compression that was never asked for. A change
  // to the recording format has to be made here as well.
  EXPECT_EQ(clitest::ReadBytes(dir.Path("run.rec")),
            "orvel-recording 2\nfilter render\nsize 333x222\nmode rgb\ndepth 16\ncompress none\nseed " + seed + "\n");

  const auto replay = with({"--replay", dir.Path("run.rec"), "-o", dir.Path("replay.tif")});
  ASSERT_EQ(replay.status, 0) << replay.err;
  // A replay reports the recorded seed in the same line as the run that first drew it.
  EXPECT_EQ(replay.out, first.out);
  EXPECT_EQ(clitest::ReadBytes(dir.Path("replay.tif")), clitest::ReadBytes(dir.Path("first.tif")));

  // The printed seed alone, without the recording, must be enough to repeat the file as long as
  // the other options are the same.
  const auto seeded = with({"--seed", seed, "-o", dir.Path("seeded.tif")});
  ASSERT_EQ(seeded.status, 0) << seeded.err;
  EXPECT_EQ(clitest::ReadBytes(dir.Path("seeded.tif")), clitest::ReadBytes(dir.Path("first.tif")));

  // Without a seed every run takes a fresh one.
  const auto fresh = with({"-o", dir.Path("fresh.tif")});
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_NE(fresh.out, first.out);
}

TEST(Command, AnAreaChangesOnlyThatRectangle) {
  ScratchDir dir;
  const Picture input = clitest::RandomPicture(Mode::rgb, 3, 0, 400, 300, 8, 31);
  WriteFile(dir.Path("in.png"), input);
  // Covers columns 37 to 336 and rows 290 to 299, so it ends exactly on the last row of the
  // 300-row picture, where a limit off by one would show.
  const Area area{37, 290, 300, 10};
  const auto run =
      RunOrvel({"difference", dir.Path("in.png"), "--area", "37,290,300,10", "--seed", "8", "-o", dir.Path("out.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  const Picture out = Read(dir.Path("out.png"));
  // Expected relies on the same module, so a module that wrote outside the area would fool this
  // check. The loop below therefore compares the output with the input itself.
  EXPECT_EQ(clitest::CompareSamples(Expected(input, host::Filter::difference, 8, area), out), "");
  std::int32_t changedInside = 0;
  for (std::int32_t p = 0; p < 3; ++p) {
    for (std::int32_t y = 0; y < 300; ++y) {
      for (std::int32_t x = 0; x < 400; ++x) {
        const bool inside = x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
        const bool same = out.document.Row(p, y)[x] == input.document.Row(p, y)[x];
        if (!inside) {
          // ASSERT stops at the first sample changed outside, instead of reporting up to hundreds
          // of thousands of them.
          ASSERT_TRUE(same) << p << "," << x << "," << y;
        }
        // Adds 1 for a changed sample inside the area. The filter may leave some samples as they
        // were, so the test asks only for more than none.
        changedInside += inside && !same;
      }
    }
  }
  EXPECT_GT(changedInside, 0);
}

// --tileable only checks the size: a tiling canvas gets the very same picture.
TEST(Command, TileableAcceptsSizesThatTile) {
  ScratchDir dir;
  for (const char* flag : {"--tileable", "--quiet"}) {
    const auto run =
        RunOrvel({"render", "--size", "256x384", flag, "--seed", "9", "-q", "-o", dir.Path(flag + 2) + ".png"});
    EXPECT_EQ(run.status, 0) << run.err;
  }
  EXPECT_EQ(clitest::ReadBytes(dir.Path("tileable.png")), clitest::ReadBytes(dir.Path("quiet.png")));
}

TEST(Command, OutputOverTheInputOnlyWhenAsked) {
  ScratchDir dir;
  WriteFile(dir.Path("pic.tif"), clitest::RandomPicture(Mode::grey, 1, 0, 90, 90, 16, 4));
  // Has to be read before the run, which replaces the very file it comes from.
  const Picture before = Read(dir.Path("pic.tif"));
  const auto run = RunOrvel({"difference", dir.Path("pic.tif"), "--seed", "3", "-o", dir.Path("pic.tif")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(clitest::CompareSamples(Expected(before, host::Filter::difference, 3), Read(dir.Path("pic.tif"))), "");
  // The one name left shows that writing over the input leaves no temporary file beside it.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"pic.tif"});
}

TEST(Command, DepthConversionOfAnInput) {
  ScratchDir dir;
  const Picture input = clitest::RandomPicture(Mode::grey, 1, 0, 64, 64, 8, 12);
  WriteFile(dir.Path("in.png"), input);
  const auto run =
      RunOrvel({"difference", dir.Path("in.png"), "--depth", "16", "--seed", "4", "-o", dir.Path("o.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  Picture widened = input;
  // Widening comes before the filter: the module must see 16-bit samples. Filtering at 8 bits and
  // widening afterwards would give other values.
  ConvertDepth(widened, 16);
  EXPECT_EQ(clitest::CompareSamples(Expected(widened, host::Filter::difference, 4), Read(dir.Path("o.png"))), "");
}

TEST(Command, ProgressBarOnATerminalUnlessQuiet) {
  ScratchDir dir;
  TerminalRun shown = StartOnTerminal({"render", "--size", "1500x1500", "-o", dir.Path("a.png")});
  // Reading up to "100%" shows that the bar gets to its end; the whole text seen so far stays in
  // `seen` for the check on its label.
  EXPECT_TRUE(ReadUntil(shown, "100%", 120)) << shown.seen;
  EXPECT_EQ(Finish(shown), 0);
  EXPECT_NE(shown.seen.find("render ["), std::string::npos) << shown.seen;

  TerminalRun quiet = StartOnTerminal({"render", "--size", "1500x1500", "--quiet", "-o", dir.Path("b.png")});
  EXPECT_EQ(Finish(quiet), 0);
  // With --quiet nothing at all may be seen on the terminal, not just no bar.
  EXPECT_EQ(quiet.seen, "");
}

// Ctrl-C while the module walks its tiles: the progress bar tells when the
// walk has begun.
TEST(Command, CtrlCLeavesNoFileAndExits130) {
  ScratchDir dir;
  // The large canvas keeps the run busy long enough for the signal to arrive while it is still
  // filtering.
  TerminalRun run = StartOnTerminal({"render", "--size", "8192x8192", "-o", dir.Path("big.png")});
  EXPECT_TRUE(ReadUntil(run, "%", 120)) << "no progress shown";
  kill(run.pid, SIGINT);
  // 130 is 128 plus SIGINT's number, 2, the status shells use for a process ended by that signal.
  EXPECT_EQ(Finish(run), 130);
  EXPECT_NE(run.seen.find("orvel: cancelled"), std::string::npos) << run.seen;
  // The message is built only when the check fails, so front() is never called on an empty list.
  EXPECT_TRUE(dir.Names().empty()) << "left behind: " << dir.Names().front();

  // Standard output stays empty too.
  ScratchDir capture;
  // The picture would go to standard output, caught in a file in a second folder, while the
  // progress bar still shows on the terminal and tells when to send the signal.
  TerminalRun piped =
      StartOnTerminal({"render", "--size", "8192x8192", "--format", "png", "-o", "-"}, capture.Path("out"));
  EXPECT_TRUE(ReadUntil(piped, "%", 120)) << "no progress shown";
  kill(piped.pid, SIGINT);
  EXPECT_EQ(Finish(piped), 130);
  // Empty means neither part of a picture nor a seed line had been written when the run was
  // stopped.
  EXPECT_EQ(clitest::ReadBytes(capture.Path("out")), "");
}

// Where a run is when a signal comes.
enum class Phase { filtering, encoding, waitingForInput };

// Until the phase has begun, at most two minutes; true if it did.
bool AwaitPhase(TerminalRun& run, Phase phase, const std::string& folder) {
  // The first percentage on the terminal marks the start of filtering.
  if (phase == Phase::filtering) return ReadUntil(run, "%", 120);
  if (phase == Phase::waitingForInput) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // blocked opening the FIFO by then
    return true;
  }
  // Encoding shows no text to wait for, so the phase counts as begun once the process holds a file
  // open in the output folder. The steady clock keeps the two-minute limit independent of changes
  // to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!clitest::HoldsFileIn(run.pid, folder)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Every stop signal, in every phase, is heard within about a second: the run
// ends cancelled with 128 + the signal and leaves nothing. A second signal
// ends it at once, still leaving nothing.
TEST(Command, StopSignalsAreHeardInEveryPhase) {
  // Each case gets its own folder and its own process, so what one run leaves behind cannot be
  // blamed on the next.
  const struct {
    const char* name;
    int signal;
    Phase phase;
    bool twice;
  } cases[] = {
      {"SIGHUP while filtering", SIGHUP, Phase::filtering, false},
      {"SIGQUIT while filtering", SIGQUIT, Phase::filtering, false},
      {"SIGINT while encoding PNG at level 9", SIGINT, Phase::encoding, false},
      {"SIGTERM while encoding PNG at level 9", SIGTERM, Phase::encoding, false},
      {"two SIGINTs while encoding", SIGINT, Phase::encoding, true},
      {"SIGINT while waiting to open the input", SIGINT, Phase::waitingForInput, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::vector<std::string> args = {"render", "--size", "8192x8192", "--png-level", "9", "-o", dir.Path("big.png")};
    // A FIFO that nobody writes to blocks whoever opens it for reading, which holds the run at its
    // input. The test creates it, so it is left out of the leftovers checked at the end.
    if (c.phase == Phase::waitingForInput) {
      ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
      args = {"difference", dir.Path("fifo"), "-o", dir.Path("out.png")};
    }
    TerminalRun run = StartOnTerminal(args);
    ASSERT_TRUE(AwaitPhase(run, c.phase, dir.path)) << "the phase never began";
    const auto sent = std::chrono::steady_clock::now();
    kill(run.pid, c.signal);
    if (c.twice) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // two at once would merge into one
      kill(run.pid, c.signal);
    }
    // Until it ends, or five seconds have passed.
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs and reaps it once it has ended, which
    // also fills `status` for the checks below.
    while (waitpid(run.pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() - sent < std::chrono::seconds(5))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Signal 0 only asks whether the process exists. It fails here because the loop has already
    // reaped the child; one that had ended but was not yet waited for would still be found.
    const bool ended = kill(run.pid, 0) != 0;
    if (!ended) {
      // A run that ignored the signal is killed and reaped, so a failed case leaves no process
      // working beside the next ones.
      kill(run.pid, SIGKILL);
      waitpid(run.pid, &status, 0);
    }
    // Collects what the run last wrote, giving up after two seconds: the byte 1 is not expected in
    // the output, so the search is there only for the reading it does.
    ReadUntil(run, "\x01", 2);
    close(run.master);
    EXPECT_TRUE(ended) << "still running five seconds after the signal";
    if (c.twice) {
      // Ended by the second, or done with the first before the second came.
      EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == c.signal) ||
                  (WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.signal));
    } else {
      // For example SIGHUP, number 1, gives 129 and SIGTERM, number 15, gives 143. WIFEXITED
      // matters: the run has to catch the signal and exit by itself, not die of it.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.signal) << run.seen;
      EXPECT_NE(run.seen.find("orvel: cancelled"), std::string::npos) << run.seen;
    }
    std::vector<std::string> left = dir.Names();
    // Takes the test's own FIFO off the list, so that whatever remains was left by the run.
    left.erase(std::remove(left.begin(), left.end(), "fifo"), left.end());
    EXPECT_TRUE(left.empty()) << "left behind: " << left.front();
  }
}

// The seed is part of what a run answers: when it cannot be printed, the
// run fails and writes no picture.
TEST(Command, ASeedThatCannotBePrintedFailsTheRun) {
  // Two ways for printing to fail: on Linux /dev/full refuses each write as if the disk were full,
  // and in the other case the process starts with standard output closed.
  for (const char* standardOutput : {"/dev/full", ""}) {
    SCOPED_TRACE(*standardOutput ? standardOutput : "closed");
    ScratchDir dir;
    std::vector<std::string> args = {ORVEL_COMMAND, "render", "--size", "10x10", "-o", dir.Path("a.png")};
    std::vector<char*> argv;
    // argv holds pointers into the strings of `args`, so `args` must not change or go away before
    // the spawn. The list has to end with a null pointer.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (*standardOutput) {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, standardOutput, O_WRONLY, 0);
    } else {
      posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    }
    // Standard error goes to a file in the scratch folder because the message is checked after the
    // process has ended.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, dir.Path("err").c_str(), O_WRONLY | O_CREAT, 0600);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so 0 means the child was started. It does not
    // search PATH, so argv[0] has to be a usable path to the command.
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string err = clitest::ReadBytes(dir.Path("err"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << err;
    EXPECT_NE(err.find("cannot print the seed on standard output"), std::string::npos) << err;
    EXPECT_FALSE(clitest::Exists(dir.Path("a.png")));
  }
}

TEST(Command, BadInputGetsOneLineAndTouchesNothing) {
  ScratchDir dir;
  WriteFile(dir.Path("in.png"), clitest::RandomPicture(Mode::rgb, 3, 0, 100, 80, 8, 2));
  WriteFile(dir.Path("keep.png"), clitest::RandomPicture(Mode::grey, 1, 0, 10, 10, 8, 3));
  // The first 300 bytes keep the PNG signature, so the file is recognised as PNG and fails only
  // while being decoded. cut.jpg does the same for JPEG.
  clitest::WriteBytes(dir.Path("cut.png"), clitest::ReadBytes(dir.Path("in.png")).substr(0, 300));
  WriteFile(dir.Path("keep.jpg"), clitest::RandomPicture(Mode::rgb, 3, 0, 40, 30, 8, 4));
  clitest::WriteBytes(dir.Path("cut.jpg"), clitest::ReadBytes(dir.Path("keep.jpg")).substr(0, 200));
  clitest::WriteBytes(dir.Path("bad.rec"), "FlRs 5\n");
  // A module cut short, as a failed copy leaves it: its segments lie past the end.
  clitest::WriteBytes(dir.Path("cut.so"), clitest::ReadBytes(host::DefaultModulePath()).substr(0, 4096));
  mkdir(dir.Path("folder.png").c_str(), 0755);
  // A usable recording. The three after it each have a valid first line but no seed under the
  // right key: one ends there, one has another key, and one differs only in the case of a letter.
  clitest::WriteBytes(dir.Path("keep.rec"), "orvel-recording 1\nFlRs 5\n");
  clitest::WriteBytes(dir.Path("header.rec"), "orvel-recording 1\n");
  clitest::WriteBytes(dir.Path("other.rec"), "orvel-recording 1\nOthr 5\n");
  clitest::WriteBytes(dir.Path("damaged.rec"), "orvel-recording 1\nFlRS 5\n");
  const std::string in = dir.Path("in.png"), keep = dir.Path("keep.png");
  // One pixel is below the two a ramp needs. It has to be made here, before the folder's names are
  // noted, or it would count as a new file.
  ASSERT_EQ(RunOrvel({"render", "--size", "1x4", "-q", "-o", dir.Path("narrow.png")}).status, 0);
  // `message` is only a part of the expected line, so the words around it may change. Sizes with K
  // count in 1024s, which is why 20K appears as 20480 bytes.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> environment;
    int status;
    std::string message;
  } cases[] = {
      {{"render", "--size", "10x10", "--sparkle", "-o", keep}, {}, 2, "unknown option '--sparkle'"},
      {{"render", "--size", "10x10", "--depth", "12", "-o", keep}, {}, 2, "--depth takes 8, 16 or 32"},
      {{"render", "--size", "10x10", "--mode", "hsv", "-o", keep}, {}, 2, "unknown --mode 'hsv'"},
      {{"render", "--size", "10x10", "-o", dir.Path("keep.gif")}, {}, 2, "name it .png, .tif, .tiff, .jpg"},
      {{"difference", dir.Path("missing.png"), "-o", keep}, {}, 1, "missing.png': No such file or directory"},
      {{"difference", dir.path, "-o", keep}, {}, 1, "is a folder"},
      {{"difference", dir.Path("cut.png"), "-o", keep}, {}, 1, "corrupt PNG file"},
      {{"difference", dir.Path("keep.rec"), "-o", keep}, {}, 1, UnknownContentReason()},
      {{"render", "--size", "10x10", "--mode", "cmyk", "-o", keep}, {}, 2, "PNG cannot hold cmyk pictures"},
      {{"render", "--size", "10x10", "--depth", "32", "-o", keep}, {}, 2, "PNG cannot hold 32-bit"},
      {{"difference", dir.Path("cut.jpg"), "-o", keep}, {}, 1, "corrupt JPEG file"},
      {{"render", "--size", "10x10", "--depth", "16", "-o", dir.Path("keep.jpg")}, {}, 2, "JPEG holds only 8-bit"},
      {{"difference", in, "-o", dir.Path("keep.pgm")}, {}, 2, "PGM cannot hold rgb pictures; write a .png, .tif"},
      {{"render", "--size", "10x10", "-o", dir.Path("keep.exr")}, {}, 2, "EXR holds float samples"},
      {{"render", "--size", "10x10", "--quality", "0", "-o", dir.Path("keep.jpg")}, {}, 2, "--quality takes 1 to 100"},
      {{"difference", in, "--module", dir.Path("none.so"), "-o", dir.Path("keep.jpg")},
       {},
       1,
       "cannot load the module"},
      {{"difference", in, "--mode", "cmyk", "-o", keep}, {}, 1, "converts no colour modes"},
      {{"difference", in, "--area", "90,10,20,20", "-o", keep}, {}, 1, "lies outside the 100 x 80 picture"},
      {{"difference", in, "--area", "0,0,0,20", "-o", keep}, {}, 1, "is empty"},
      {{"render", "--size", "500x300", "--tileable", "-o", keep}, {}, 1, "the nearest sizes that do: 512x256"},
      {{"render", "--size", "1000x1000", "--scale", "2", "--tileable", "-o", keep},
       {},
       1,
       "multiples of 256 from 1024 on, for --scale 2); the nearest sizes that do: 1024x1024"},
      {{"render", "--size", "10x10", "--gradient", "@" + dir.Path("narrow.png"), "-o", keep},
       {},
       1,
       "a ramp picture's first row holds 2 to 1024 pixels"},
      {{"render", "--size", "10x10", "--gradient", "@" + dir.Path("none.png"), "-o", keep},
       {},
       1,
       "--gradient: cannot read"},
      // The picture fits 64 MiB; with the enlarged float pattern of a look it does not.
      {{"render", "--size", "4096x4096", "--max-memory", "64M", "--depth", "32", "--scale", "2", "-o",
        dir.Path("keep.tif")},
       {},
       1,
       "the memory budget"},
      {{"render", "--size", "10x10", "--mode", "lab", "--gradient", "sky", "-o", dir.Path("keep.tif")},
       {},
       1,
       "not Lab (its planes lie on three scales)"},
      {{"render", in, "--tileable", "-o", keep}, {}, 1, "100x80 does not tile"},
      {{"render", "--size", "512x512", "--area", "0,0,200,256", "--tileable", "-o", keep},
       {},
       1,
       "sizes that do: 256x256, 128x256"},
      {{"render", "--size", "32767x32767", "--depth", "32", "-o", dir.Path("keep.tif")},
       {},
       1,
       "more than the module can allocate"},
      // The loader's reason without the path again.
      {{"render", "--size", "10x10", "--module", dir.Path("none.so"), "-o", keep},
       {},
       1,
       "cannot load the module '" + dir.Path("none.so") + "': cannot open shared object file"},
      {{"render", "--size", "10x10", "--module", ORVEL_OTHER_LIBRARY, "-o", keep}, {}, 1, "cannot load the module"},
      {{"render", "--size", "10x10", "--module", dir.Path("cut.so"), "-o", keep},
       {},
       1,
       "cannot load the module '" + dir.Path("cut.so") + "': the file is truncated: it holds 4096 bytes"},
      {{"render", "--size", "10x10", "--replay", dir.Path("bad.rec"), "-o", keep}, {}, 1, "cannot replay"},
      {{"render", "--size", "10x10", "--replay", dir.Path("nothing.rec"), "-o", keep}, {}, 1, "cannot replay"},
      {{"render", "--size", "10x10", "--replay", dir.Path("header.rec"), "-o", keep}, {}, 1, "holds no seed"},
      {{"render", "--size", "10x10", "--replay", dir.Path("other.rec"), "-o", keep}, {}, 1, "holds no seed"},
      {{"render", "--size", "10x10", "--replay", dir.Path("damaged.rec"), "-o", keep}, {}, 1, "holds no seed"},
      {{"render", "--size", "10x10", "--replay", "/dev/zero", "-o", keep},
       {},
       1,
       "is larger than a recording can be (65536 bytes)"},
      {{"render", "--size", "10x10", "--replay", dir.path, "-o", keep}, {}, 1, "it is a folder"},
      {{"render", "--size", "10x10", "--replay", in, "--max-memory", "20K", "-o", keep},
       {},
       1,
       "the memory budget of 20480 bytes"},
      {{"render", "--size", "10x10", "-o", dir.Path("no/such/folder.png")}, {}, 1, "No such file or directory"},
      {{"render", "--size", "10x10", "-o", dir.Path("folder.png")}, {}, 1, "folder.png' is a folder"},
      {{"render", "--size", "10x10", "--seed", "-2147483649", "-o", keep}, {}, 2, "--seed takes a whole number from 0"},
      {{"render", "--size", "10x10", "-o", keep, "-o", dir.Path("other.png")}, {}, 2, "-o is given twice"},
      {{"difference", in, "--record", in, "-o", keep}, {}, 2, "--record and the input name the same file"},
      {{"render", "--size", "10x10", "--record", dir.path + "/./new.png", "-o", dir.Path("new.png")},
       {},
       2,
       "--record and -o name the same file"},
      {{"render", "--size", "10x10", "--replay", dir.Path("keep.rec"), "--record", dir.Path("keep.rec"), "-o", keep},
       {},
       2,
       "--record and --replay name the same file"},
      {{"render", "--size", "10x10", "--format", "png", "-o", dir.Path("keep.rec"), "--replay", dir.Path("keep.rec")},
       {},
       2,
       "-o and --replay name the same file"},
      {{"difference", in, "--max-memory", "20K", "-o", keep}, {}, 1, "the memory budget of 20480 bytes"},
      {{"render", "--size", "30000x30000", "--max-memory", "512M", "-o", keep},
       {},
       1,
       "a 30000 x 30000 picture of 1 plane at 8 bits needs 1800000000 bytes"},
      {{"render", "--size", "10x10", "--max-memory", "lots", "-o", keep}, {}, 2, "--max-memory takes a size"},
  };
  // Noted after the last fixture is in place: from here on a new, renamed or missing file in the
  // folder is a failure.
  const std::vector<std::string> names = dir.Names();
  // Copies of the files that the cases name as output, recording or input. The checks repeat after
  // each case, so damage is reported with the case that did it.
  const std::string keepBytes = clitest::ReadBytes(keep), recordBytes = clitest::ReadBytes(dir.Path("keep.rec"));
  const std::string jpegBytes = clitest::ReadBytes(dir.Path("keep.jpg")), inBytes = clitest::ReadBytes(in);
  for (const auto& c : cases) {
    const auto run = RunOrvel(c.args, c.environment);
    EXPECT_EQ(run.status, c.status) << c.message << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // rfind with position 0 can match only at the start, so this asks for the "orvel: " prefix.
    EXPECT_EQ(run.err.rfind("orvel: ", 0), 0u) << run.err;
    // Exactly one newline: a refusal is a single line, with no usage text or library warnings
    // around it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // Not even a seed line may appear for a run that was refused.
    EXPECT_EQ(run.out, "") << c.message;
    EXPECT_EQ(clitest::ReadBytes(keep), keepBytes) << c.message;
    EXPECT_EQ(clitest::ReadBytes(dir.Path("keep.rec")), recordBytes) << c.message;
    EXPECT_EQ(clitest::ReadBytes(dir.Path("keep.jpg")), jpegBytes) << c.message;
    EXPECT_EQ(clitest::ReadBytes(in), inBytes) << c.message;
    EXPECT_EQ(dir.Names(), names) << c.message;
  }
}

// The installed command reads no test variable: a host failure is injected
// only by tests, in their own host.
TEST(Command, TestVariablesChangeNothing) {
  ScratchDir dir;
  // A normal result is the proof here: the variable is set for the child, and the run still
  // succeeds and prints its usual line.
  const auto run = RunOrvel({"render", "--size", "10x10", "--seed", "1", "-o", dir.Path("a.png")},
                            {"ORVEL_TEST_FAIL_ALLOCATION=1:0"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "seed 1\n");
}

TEST(Command, HostFailuresAreSaidInWords) {
  // Each case makes one allocation fail with a chosen code. The first two rows fail at different
  // allocations and expect the same words, so the text depends on the code alone; -4242, which has
  // no words of its own, gets the general message with its number.
  const struct {
    std::int32_t allocation;
    std::int16_t code;
    const char* message;
  } cases[] = {
      {1, -108, "the filter failed: out of memory (-108)"},
      {3, -108, "the filter failed: out of memory (-108)"},
      {2, -30101, "the filter failed: unsupported depth (-30101)"},
      {1, -30100, "the filter failed: unsupported request (-30100)"},
      {1, -4242, "the filter failed: host service error -4242 (-4242)"},
  };
  for (const auto& c : cases) {
    // A fresh canvas for each case, since RunModule works on the picture it is given and a failed
    // run may have changed it.
    Picture canvas;
    ASSERT_EQ(MakeCanvas(Mode::grey, 1, 0, 10, 10, 8, canvas).reason, "");
    RunRequest request;
    request.area = {0, 0, 10, 10};
    // Only the two named fields are set; the others keep their defaults, so nothing else in the
    // host is asked to fail.
    request.failService = host::Failing({.failAllocation = c.allocation, .allocationError = c.code});
    const RunOutcome outcome = RunModule(TheModule(), canvas, request);
    EXPECT_EQ(FilterFailure(outcome.result), c.message);
    // The failure is reported through the result code alone. An entry in `errors` would mean the
    // host had something further to complain about.
    EXPECT_TRUE(outcome.errors.empty());
  }
}

TEST(Command, HelpDocumentsEveryOption) {
  // Help that was asked for is an answer, not an error: status 0 and text on standard output. The
  // list below is kept by hand, so a new option is checked only once it is added there.
  const auto run = RunOrvel({"--help"});
  EXPECT_EQ(run.status, 0);
  for (const char* option :
       {"--size",          "--mode",    "--depth",  "--extra-planes", "--area",     "--fg",       "--bg",
        "--centred",       "--seed",    "--replay", "--record",       "--module",   "--compress", "--png-level",
        "--deflate-level", "--quality", "--quiet",  "--sync",         "--tileable", "-o"}) {
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
