// Every picture carries its recipe: --record writes the whole of it, PNG and
// TIFF hold the same text, and --replay from a recording or from a picture
// orvel made repeats the picture byte for byte; options beside --replay win.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "files/image_files.h"
#include "test_support.h"

namespace {

using clitest::ReadBytes;
using clitest::RunOrvel;
using clitest::ScratchDir;

// Takes the first list by value, so a base list shared by several runs stays as it is, and puts
// the second list's arguments behind it in their order.
std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Answers the recipe a picture holds, or the reason it could not be read. A failed read therefore
// shows up in the comparison as its own text, and a comparison with "" passes only for a picture
// that was read and holds no recipe.
std::string RecipeOf(const std::string& path) {
  orvel::Picture picture;
  const std::string problem = orvel::ReadPicture(path, picture).reason;
  return problem.empty() ? picture.metadata.recipe : problem;
}

// One set of options is run into several formats, and the text is compared whole, so that an
// extra, missing or reordered line fails. The recording and the picture are held against the same
// string.
TEST(Recipe, TheRecordingAndThePicturesHoldTheWholeRecipe) {
  ScratchDir dir;
  const std::vector<std::string> run = {"render", "--size", "64x40",     "--mode",    "rgb",    "--extra-planes",
                                        "1",      "--area", "2,3,40,20", "--centred", "--fg",   "tomato",
                                        "--bg",   "#fff",   "--alpha",   "filter",    "--seed", "7"};
  // The lines shared by the PNG and TIFF runs; what the format adds, and the seed after it, are
  // joined on below. Depth 8 is written although the run does not ask for it. Colours are written
  // as plane values: three planes of rgb and one extra make four, so tomato becomes 255,99,71,0
  // and #fff becomes 255,255,255,255.
  const std::string expected =
      "orvel-recording 2\nfilter render\nsize 64x40\nmode rgb\ndepth 8\nextra-planes 1\narea 2,3,40,20\ncentred\n"
      "fg 255,99,71,0\nbg 255,255,255,255\nalpha filter\n";
  const auto png = RunOrvel(Joined(run, {"--record", dir.Path("png.rec"), "-o", dir.Path("a.png")}));
  ASSERT_EQ(png.status, 0) << png.err;
  // The run gives no --png-level, yet the level used is written, so a replay does not depend on
  // the default.
  EXPECT_EQ(ReadBytes(dir.Path("png.rec")), expected + "png-level 1\nseed 7\n");
  EXPECT_EQ(RecipeOf(dir.Path("a.png")), expected + "png-level 1\nseed 7\n");
  // With lzw there is neither a png-level nor a deflate-level line: a format's settings appear
  // only where they apply.
  const auto tif =
      RunOrvel(Joined(run, {"--compress", "lzw", "--record", dir.Path("tif.rec"), "-o", dir.Path("a.tif")}));
  ASSERT_EQ(tif.status, 0) << tif.err;
  EXPECT_EQ(ReadBytes(dir.Path("tif.rec")), expected + "compress lzw\nseed 7\n");
  EXPECT_EQ(RecipeOf(dir.Path("a.tif")), expected + "compress lzw\nseed 7\n");
  const auto deflate =
      RunOrvel(Joined(run, {"--compress", "deflate", "--deflate-level", "2", "-o", dir.Path("d.tif")}));
  ASSERT_EQ(deflate.status, 0) << deflate.err;
  EXPECT_EQ(RecipeOf(dir.Path("d.tif")), expected + "compress deflate\ndeflate-level 2\nseed 7\n");

  // A quality, where one is given, is part of the recipe.
  for (const char* name : {"a.jpg", "a.webp"}) {
    // This run hides the argument list of the same name above; it starts from its own options, of
    // which the quality and the seed are looked for.
    const auto run = RunOrvel({"render", "--size", "16x16", "--quality", "75", "--seed", "7", "-o", dir.Path(name)});
    ASSERT_EQ(run.status, 0) << run.err;
    // The search text begins and ends with a line break, so whole lines must match, with the
    // quality right before the seed.
    EXPECT_NE(RecipeOf(dir.Path(name)).find("\nquality 75\nseed 7\n"), std::string::npos) << RecipeOf(dir.Path(name));
  }

  // An input's recipe told how the input was made: the output holds only its own, and not as text.
  for (const std::string name : {"a.jpg", "a.webp", "b.exr", "b.pam"}) {
    const std::string in = dir.Path(name), out = dir.Path("over-" + name);
    // The two a. pictures were written by the loop above and are used again, with their quality
    // and seed 7 inside. The two b. pictures are made here, the EXR with 32 bits and the PAM with
    // 8.
    if (!clitest::Exists(in)) {
      ASSERT_EQ(RunOrvel({"render", "--size", "16x16", "--depth", name == "b.exr" ? "32" : "8", "-q", "-o", in}).status,
                0);
    }
    // The seed differs from the one in a.jpg and a.webp, so a recipe carried over from the input
    // could not pass for the output's own.
    const auto run = RunOrvel({"difference", in, "--seed", "4", "-q", "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
    orvel::Picture picture;
    ASSERT_EQ(orvel::ReadPicture(out, picture).reason, "") << name;
    // The whole text is compared: no size, mode, quality or earlier seed may have come along from
    // the input, which is named without its folder.
    EXPECT_EQ(picture.metadata.recipe, "orvel-recording 2\nfilter difference\ninput " + name + "\nseed 4\n") << name;
    // The message reads the first text entry only when the check fails, which is when there is one
    // to read.
    EXPECT_TRUE(picture.metadata.text.empty()) << name << ": " << picture.metadata.text.front().value;
  }

  // An input's own mode and depth are its own: only what was asked is written.
  const auto over = RunOrvel({"difference", dir.Path("a.png"), "--depth", "16", "--seed", "9", "--record",
                              dir.Path("over.rec"), "-o", dir.Path("over.png")});
  ASSERT_EQ(over.status, 0) << over.err;
  // The input is an rgb picture of 64x40 with an extra plane, but no size, mode or extra-planes
  // line appears. Only --depth 16 was asked for, and it stands beside the level and the seed.
  EXPECT_EQ(ReadBytes(dir.Path("over.rec")),
            "orvel-recording 2\nfilter difference\ninput a.png\ndepth 16\npng-level 1\nseed 9\n");
}

// Each case is run once with --record, then replayed from up to three sources: the recording, the
// picture and a pipe that carries the picture. No case gives a --seed, so the replay is given none
// either and takes it from the recipe.
TEST(Recipe, AReplayFromARecordingOrAPictureRepeatsItByteForByte) {
  ScratchDir dir;
  ASSERT_EQ(
      RunOrvel({"render", "--size", "48x30", "--mode", "rgb", "--seed", "3", "-q", "-o", dir.Path("in.png")}).status,
      0);
  // The same picture under a name with characters that XML must escape. The last case takes it as
  // input, so the recipe inside its WebP has to bring the name back unchanged.
  clitest::WriteBytes(dir.Path("a&<b>.png"), ReadBytes(dir.Path("in.png")));
  // The output's extension picks the format, so original and replay must share it. In the large
  // case 300 x 200 pixels of three 8-bit planes are 180000 bytes of samples before any
  // compression, and level 0 is asked for to keep the file large.
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* output;
  } cases[] = {
      {"canvas", {"render", "--size", "70x50", "--mode", "lab", "--depth", "16", "--centred"}, "c.tif"},
      {"colours", {"render", "--size", "70x50", "--mode", "rgb", "--fg", "navy", "--bg", "rgb(250,240,200)"}, "k.png"},
      {"compressed", {"render", "--size", "70x50", "--extra-planes", "1", "--compress", "deflate"}, "z.tif"},
      {"level", {"render", "--size", "70x50", "--png-level", "9"}, "l.png"},
      {"deflate level", {"render", "--size", "70x50", "--compress", "deflate", "--deflate-level", "1"}, "z1.tif"},
      // Larger than any recording may be.
      {"large picture", {"render", "--size", "300x200", "--mode", "rgb", "--png-level", "0"}, "big.png"},
      {"input", {"difference", dir.Path("in.png"), "--area", "5,5,20,10", "--alpha", "keep"}, "i.png"},
      {"input as 16 bits", {"difference", dir.Path("in.png"), "--depth", "16", "--strip"}, "d.tif"},
      {"jpeg", {"render", "--size", "70x50", "--mode", "rgb", "--quality", "75"}, "q.jpg"},
      {"jpeg over an input", {"difference", dir.Path("in.png"), "--area", "5,5,20,10"}, "i.jpg"},
      {"cmyk jpeg", {"render", "--size", "70x50", "--mode", "cmyk"}, "k.jpg"},
      {"lossless webp", {"render", "--size", "70x50", "--mode", "rgb", "--extra-planes", "1"}, "w.webp"},
      {"lossy webp", {"render", "--size", "70x50", "--mode", "rgb", "--quality", "60"}, "q.webp"},
      {"exr", {"render", "--size", "70x50", "--mode", "rgb", "--depth", "32"}, "f.exr"},
      {"pam", {"render", "--size", "70x50", "--mode", "cmyk", "--depth", "16"}, "p.pam"},
      // Looks: a scale, every stop of a ramp, fine 16-bit samples, levels.
      {"scaled ramp",
       {"render", "--size", "90x60", "--scale", "4", "--gradient", "navy, #4080ff 37.5%, white"},
       "s.png"},
      {"fine normalised",
       {"render", "--size", "90x60", "--depth", "16", "--fine", "--normalise", "--scale", "2"},
       "f.tif"},
      {"colours over an input", {"difference", dir.Path("in.png"), "--fg", "navy", "--bg", "#ffe0a0"}, "n.png"},
      {"scaled colours over an input", {"difference", dir.Path("in.png"), "--scale", "2", "--fg", "tomato"}, "t.png"},
      {"levels over an input",
       {"difference", dir.Path("in.png"), "--levels", "10%,80%", "--gradient", "fire"},
       "v.png"},
      // XMP holds the path escaped.
      {"webp over an input named with markup", {"difference", dir.Path("a&<b>.png")}, "m.webp"},
  };
  for (const auto& c : cases) {
    // The recording's name is the same for each case, so every first run writes over the one
    // before; the pictures get names of their own.
    const std::string original = dir.Path(std::string("orig-") + c.output), rec = dir.Path("r.rec");
    const auto first = RunOrvel(Joined(c.args, {"-q", "--record", rec, "-o", original}));
    ASSERT_EQ(first.status, 0) << c.name << ": " << first.err;
    // The replay runs the command the recipe was made with. Another one would draw a warning, and
    // the error output is expected to be empty below.
    const std::string command = c.args[0];
    // A pipe holds the picture as the file does, whatever its size. --strip
    // leaves the recipe out of the picture: only the recording has it.
    const std::string fifo = dir.Path("fifo");
    const bool stripped = std::find(c.args.begin(), c.args.end(), "--strip") != c.args.end();
    if (stripped) {
      // An empty answer also says that the picture could be read, as RecipeOf would otherwise give
      // the reason.
      EXPECT_EQ(RecipeOf(original), "") << c.name;
    }
    // A stripped picture has no recipe to replay, so its case goes through the recording alone.
    for (const std::string& from :
         stripped ? std::vector<std::string>{rec} : std::vector<std::string>{rec, original, fifo}) {
      const std::string again = dir.Path(std::string("again-") + c.output);
      std::thread writer;
      if (from == fifo) {
        // mkfifo fails where the name is already taken, so the pipe of the previous case must be
        // gone by now. It is made before the writer starts, so that the writer opens the pipe and
        // does not create a plain file.
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Opening a pipe waits for the other end, so the writing needs a thread of its own while
        // this one runs the command that reads. The references it captures hold because the thread
        // is joined before they go out of scope.
        writer = std::thread([&] { clitest::WriteBytes(fifo, ReadBytes(original)); });
      }
      const auto replay = RunOrvel({command, "--replay", from, "-o", again});
      // Joined before the assertion below, which returns from the test on failure: destroying a
      // thread that is still joinable ends the whole program.
      if (writer.joinable()) writer.join();
      // Done after each source, though only the pipe's turn leaves something to remove; the next
      // case makes its pipe under the same name.
      std::remove(fifo.c_str());
      ASSERT_EQ(replay.status, 0) << c.name << " from " << from << ": " << replay.err;
      // The replay is not given -q, so an empty error output means that it had nothing to say.
      EXPECT_EQ(replay.err, "") << c.name;
      EXPECT_EQ(ReadBytes(again), ReadBytes(original)) << c.name << " from " << from;
    }
  }
}

// Each case replays a picture with some options beside --replay and compares the result with a
// direct run that spells out the settings expected to come of it.
TEST(Recipe, OptionsBesideReplayWin) {
  ScratchDir dir;
  const std::vector<std::string> base = {"render", "--size", "60x40", "--mode", "rgb", "--fg", "teal"};
  // The two pictures to replay differ in --centred alone. The second is there for the case that
  // turns a recorded style back to additive.
  ASSERT_EQ(RunOrvel(Joined(base, {"--seed", "1", "-q", "-o", dir.Path("a.png")})).status, 0);
  ASSERT_EQ(RunOrvel(Joined(base, {"--centred", "--seed", "1", "-q", "-o", dir.Path("c.png")})).status, 0);
  // A case that names no picture replays a.png. With --seed 2 beside it, the recorded seed 1 gives
  // way and the rest stays. With a picture beside it, the direct run gives neither --size nor
  // --mode: the recorded canvas gives way to the input, while the colour and the seed still hold.
  const struct {
    std::vector<std::string> beside;
    std::vector<std::string> direct;  // the run the replay then equals
    const char* recipe = "a.png";     // the picture replayed
  } cases[] = {
      {{"--seed", "2"}, Joined(base, {"--seed", "2"})},
      {{"--size", "30x20"}, {"render", "--size", "30x20", "--mode", "rgb", "--fg", "teal", "--seed", "1"}},
      {{"--fg", "orange"}, {"render", "--size", "60x40", "--mode", "rgb", "--fg", "orange", "--seed", "1"}},
      {{"--depth", "16"}, {"render", "--size", "60x40", "--mode", "rgb", "--depth", "16", "--seed", "1"}},
      {{"--centred", "--png-level", "0"}, Joined(base, {"--centred", "--png-level", "0", "--seed", "1"})},
      {{"--style", "additive"}, Joined(base, {"--seed", "1"}), "c.png"},
      {{"--style", "centred"}, Joined(base, {"--centred", "--seed", "1"})},
      {{dir.Path("a.png")}, {"render", dir.Path("a.png"), "--fg", "teal", "--seed", "1"}},
  };
  for (const auto& c : cases) {
    const auto replay = RunOrvel(
        Joined(Joined({"render", "--replay", dir.Path(c.recipe)}, c.beside), {"-q", "-o", dir.Path("replay.png")}));
    ASSERT_EQ(replay.status, 0) << c.beside[0] << ": " << replay.err;
    EXPECT_EQ(replay.err, "") << c.beside[0];
    const auto direct = RunOrvel(Joined(c.direct, {"-q", "-o", dir.Path("direct.png")}));
    ASSERT_EQ(direct.status, 0) << c.beside[0] << ": " << direct.err;
    // The PNGs carry their own recipes, so equal bytes also mean that the replay wrote down the
    // settings it ended up with and not those it read. Neither file's own name may enter its
    // contents, as the two differ.
    EXPECT_EQ(ReadBytes(dir.Path("replay.png")), ReadBytes(dir.Path("direct.png"))) << c.beside[0];
  }
}

// A recording of the first version gives the seed alone here, so size and mode stand on the
// command line. Equal bytes show that its number means the same as --seed 77, and that both runs
// write the same recipe into their TIFF.
TEST(Recipe, FirstVersionRecordingsStillReplay) {
  ScratchDir dir;
  clitest::WriteBytes(dir.Path("old.rec"), "orvel-recording 1\n# the seed only\nFlRs 77\n");
  const std::vector<std::string> run = {"render", "--size", "40x30", "--mode", "rgb", "-q"};
  const auto replay = RunOrvel(Joined(run, {"--replay", dir.Path("old.rec"), "-o", dir.Path("a.tif")}));
  ASSERT_EQ(replay.status, 0) << replay.err;
  const auto seeded = RunOrvel(Joined(run, {"--seed", "77", "-o", dir.Path("b.tif")}));
  ASSERT_EQ(seeded.status, 0) << seeded.err;
  EXPECT_EQ(ReadBytes(dir.Path("a.tif")), ReadBytes(dir.Path("b.tif")));
}

// Every refusal must come with its exit status, one line of explanation and no output file.
TEST(Recipe, BadReplaysAreRefusedWithTheirReason) {
  ScratchDir dir;
  ASSERT_EQ(RunOrvel({"render", "--size", "8x8", "-q", "-o", dir.Path("made.png")}).status, 0);
  ASSERT_EQ(RunOrvel({"render", "--size", "8x8", "-q", "--strip", "-o", dir.Path("stripped.png")}).status, 0);
  // The copy has to exist before the block below, which opens it for writing without O_CREAT and
  // empties it with O_TRUNC.
  clitest::WriteBytes(dir.Path("other.png"), ReadBytes(dir.Path("made.png")));
  {
    // A PNG from elsewhere: the same picture without orvel's text chunk.
    orvel::Picture picture;
    ASSERT_EQ(orvel::ReadPicture(dir.Path("made.png"), picture).reason, "");
    // With an empty recipe the picture is written back without one, while its samples stay those
    // of made.png.
    picture.metadata.recipe.clear();
    orvel::FileFormat format = orvel::FileFormat::png;
    // The format is taken from the extension of a name; no file called x.png is needed.
    ASSERT_EQ(orvel::FormatFromPath("x.png", format).reason, "");
    const std::string path = dir.Path("other.png");
    ASSERT_EQ(orvel::WritePicture(::open(path.c_str(), O_WRONLY | O_TRUNC), path, format, picture, {}).reason, "");
  }
  clitest::WriteBytes(dir.Path("unknown.rec"), "orvel-recording 2\nsize 8x8\nsparkle 3\n");
  // A recording may not say where the result goes: an output line is refused like any unknown
  // setting.
  clitest::WriteBytes(dir.Path("output.rec"), "orvel-recording 2\nsize 8x8\noutput x.png\n");
  clitest::WriteBytes(dir.Path("bad.rec"), "orvel-recording 2\nsize 8x8\nmode hsv\n");
  // It reads well but gives neither a size nor an input. This is the one case with status 2, where
  // the others end with 1.
  clitest::WriteBytes(dir.Path("nothing.rec"), "orvel-recording 2\nseed 5\n");
  // Versions 1 and 2 are taken elsewhere in these tests; 3 is refused at the first line.
  clitest::WriteBytes(dir.Path("version.rec"), "orvel-recording 3\nseed 5\n");
  // The message is a part of the error output and may stand anywhere in it. No file is made for
  // missing.rec, so its case meets the system's own error text.
  const struct {
    const char* file;
    int status;
    const char* message;
  } cases[] = {
      {"other.png", 1, "the picture holds no recipe"},       {"unknown.rec", 1, "line 3: unknown setting 'sparkle'"},
      {"output.rec", 1, "line 3: unknown setting 'output'"}, {"bad.rec", 1, "line 3: unknown --mode 'hsv'"},
      {"nothing.rec", 2, "the recording names no picture"},  {"version.rec", 1, "line 1 is not"},
      {"missing.rec", 1, "No such file or directory"},       {"stripped.png", 1, "the picture holds no recipe"},
  };
  for (const auto& c : cases) {
    const auto run = RunOrvel({"render", "--replay", dir.Path(c.file), "-o", dir.Path("out.png")});
    EXPECT_EQ(run.status, c.status) << c.message << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // One line break means one line: a refusal may not be followed by a second complaint.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // The cases share this output name, and the run after the loop writes it, so that run has to
    // stay behind them.
    EXPECT_FALSE(clitest::Exists(dir.Path("out.png"))) << c.message;
  }
  // Another filter than the recipe's is worth a word, not a refusal.
  const auto other = RunOrvel({"difference", "--replay", dir.Path("made.png"), "-o", dir.Path("out.png")});
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_NE(other.err.find("warning: the recipe is for orvel render; this run is orvel difference"), std::string::npos)
      << other.err;
}

// A picture's recipe names its input by the file's name alone, so that a
// published picture tells nothing of the folders it came from; --strip
// leaves the recipe out altogether. A replay finds the input beside the
// recipe, else in the current folder, and says where it looked.
TEST(Recipe, TheInputIsNamedWithoutItsFoldersAndFoundBesideTheRecipe) {
  ScratchDir dir;
  // The input, the recording, the picture and the starting folder are kept apart, so that each
  // place a replay may look in can be tested by itself.
  for (const char* folder : {"in", "rec", "out", "elsewhere"}) mkdir(dir.Path(folder).c_str(), 0755);
  ASSERT_EQ(RunOrvel({"render", "--size", "20x10", "-q", "--seed", "1", "-o", dir.Path("in/photo.png")}).status, 0);
  // The input is given by its full path; the recipe below must hold photo.png alone.
  const auto made = RunOrvel({"difference", dir.Path("in/photo.png"), "-q", "--seed", "2", "--record",
                              dir.Path("rec/r.rec"), "-o", dir.Path("out/a.png")});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string recipe = "orvel-recording 2\nfilter difference\ninput photo.png\npng-level 1\nseed 2\n";
  EXPECT_EQ(RecipeOf(dir.Path("out/a.png")), recipe);
  EXPECT_EQ(ReadBytes(dir.Path("rec/r.rec")), recipe);
  // Searches the raw bytes of the file, so a path outside the recipe's own text would be found as
  // well.
  EXPECT_EQ(ReadBytes(dir.Path("out/a.png")).find(dir.path), std::string::npos) << "a folder's name is in the picture";

  const auto stripped = RunOrvel({"difference", dir.Path("in/photo.png"), "-q", "--seed", "2", "--strip", "--record",
                                  dir.Path("rec/s.rec"), "-o", dir.Path("out/s.png")});
  ASSERT_EQ(stripped.status, 0) << stripped.err;
  EXPECT_EQ(RecipeOf(dir.Path("out/s.png")), "");
  // The recording notes the option itself, so a replay from it leaves the recipe out of its
  // picture again.
  EXPECT_NE(ReadBytes(dir.Path("rec/s.rec")).find("\nstrip\n"), std::string::npos);

  const std::string original = ReadBytes(dir.Path("out/a.png"));
  // The same recipe beside the input it names. The copy in rec has no photo.png beside it, which
  // is what the failing cases need.
  clitest::WriteBytes(dir.Path("in/r.rec"), recipe);
  // In the first case in/photo.png lies beside in/r.rec and the starting folder is empty. In the
  // second nothing lies beside out/a.png, but the run starts in the input's folder. In the third
  // the recipe's path is relative, so its folder has to be worked out from the starting one.
  // Standard input has no folder, so that message speaks of the current folder only.
  const struct {
    const char* name;
    std::string replay, folder;  // the recipe given, and the folder the run starts in
    std::string error;           // empty: the replay repeats the picture
  } cases[] = {
      {"beside the recipe", dir.Path("in/r.rec"), dir.Path("elsewhere"), ""},
      {"in the current folder", dir.Path("out/a.png"), dir.Path("in"), ""},
      {"beside a relative recipe", "../in/r.rec", dir.Path("out"), ""},
      {"nowhere", dir.Path("rec/r.rec"), dir.Path("elsewhere"),
       "orvel: cannot replay '" + dir.Path("rec/r.rec") +
           "': it names the input 'photo.png', found neither beside it ('" + dir.Path("rec/photo.png") +
           "') nor in the current folder; give the picture beside --replay\n"},
      {"nowhere, from standard input", "-", dir.Path("elsewhere"),
       "orvel: cannot replay standard input: it names the input 'photo.png', not found in the current folder; give "
       "the picture beside --replay\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.Path("again.png");
    // A picture left by the previous case would hide a replay that wrote nothing, and would fail
    // the check that a refused one leaves no file.
    std::remove(out.c_str());
    // The case named "-" gets the recording through standard input; the others get an empty one.
    const auto replay = RunOrvel({"difference", "--replay", c.replay, "-q", "-o", out}, {},
                                 c.replay == "-" ? dir.Path("rec/r.rec") : "/dev/null", c.folder);
    if (c.error.empty()) {
      EXPECT_EQ(replay.status, 0) << replay.err;
      // Compared inside EXPECT_TRUE, so a failure does not print two whole pictures.
      EXPECT_TRUE(ReadBytes(out) == original);
    } else {
      EXPECT_EQ(replay.status, 1);
      // The message is compared whole, with both places searched and the closing line break.
      EXPECT_EQ(replay.err, c.error);
      EXPECT_FALSE(clitest::Exists(out));
    }
  }
  // What the recipe names and cannot be read is said to come from it.
  clitest::WriteBytes(dir.Path("rec/photo.png"), "not a picture");
  const auto broken = RunOrvel({"difference", "--replay", dir.Path("rec/r.rec"), "-q", "-o", dir.Path("b.png")});
  // Searching backwards from position 0 tests the beginning of the message only; the reason behind
  // the colon is left open.
  EXPECT_EQ(
      broken.err.rfind("orvel: cannot read '" + dir.Path("rec/photo.png") + "' (the input the recipe names): ", 0), 0u)
      << broken.err;
}

}  // namespace
