// The pictures that seeds make with a look, fixed by their SHA-256 as the
// module's own are (tests/render/picture_table_tests.cpp): a recipe with a
// scale, a ramp, fine 16-bit samples or levels must make the same picture on
// every machine and in every later version.
#include <gtest/gtest.h>

#include "cli/look_options.h"
#include "look_test_support.h"
#include "sha256.h"

namespace looktest {
namespace {

using host::Filter;
using orvel::Mode;

// One recipe and the digest expected of it. Rows are filled by position, so a field added or moved
// here must be added or moved in every row of the table.
struct LookCase {
  const char* name;
  Filter filter;
  Mode mode;
  std::int32_t planes, bits, width, height;
  orvel::Area area;
  std::uint32_t seed;
  bool centred;
  std::int32_t scale;
  const char* gradient;  // "" for none
  bool fine;
  const char* levels;  // "" none, "normalise", or BLACK,WHITE
  bool filterExtras;
  const char* sha256;
};

constexpr Filter kPlain = Filter::plain, kDiff = Filter::difference;

// Each row has its own seed, 1 to 16. The rows vary the depth, mode, plane count, scale, ramp and
// levels; one difference row also limits the area, and rgba8_alpha_ramp alone turns on
// filterExtras. A change to any input of a row calls for a new digest.
const LookCase kLookPictures[] = {
    {"grey8_scale2",
     kPlain,
     Mode::grey,
     1,
     8,
     300,
     200,
     {},
     1,
     false,
     2,
     "",
     false,
     "",
     false,
     "43900cfa21afb92971cb31e935c856a08bfd5ef5d4ece5ab76dd6f04914c84a8"},
    {"grey8_scale2_tiles",
     kPlain,
     Mode::grey,
     1,
     8,
     1024,
     1024,
     {},
     2,
     false,
     2,
     "",
     false,
     "",
     false,
     "ab4d33a10daf60fd20bc823625d563a84c2b1a5d508baed6cf0b547e17e94237"},
    {"grey8_scale16_narrow",
     kPlain,
     Mode::grey,
     1,
     8,
     50,
     300,
     {},
     3,
     true,
     16,
     "",
     false,
     "",
     false,
     "70ff5a6166fac2f3728638064a84623724a0414d1be6f12043cd496a041ca59a"},
    {"cmyk8_scale2",
     kPlain,
     Mode::cmyk,
     4,
     8,
     211,
     173,
     {},
     4,
     false,
     2,
     "",
     false,
     "",
     false,
     "9be7ccd19745ca8d3bca8818038b6c1051ef7a35d172ecd456d187f3beeea515"},
    {"rgb8_sky_scale4",
     kPlain,
     Mode::rgb,
     3,
     8,
     333,
     257,
     {},
     5,
     false,
     4,
     "sky",
     false,
     "",
     false,
     "7657b14e43694fe5102d4d172a4eee82c96736005a17e333bd59cac3ec0fe380"},
    {"rgb8_stops_centred",
     kPlain,
     Mode::rgb,
     3,
     8,
     257,
     129,
     {},
     6,
     true,
     1,
     "navy, #4080ff 40%, white",
     false,
     "",
     false,
     "88ab1896e31aa200485ae9b838153eb91a37fdc0e4a363d79b687b9c42c4bbe5"},
    {"rgba8_alpha_ramp",
     kPlain,
     Mode::rgb,
     4,
     8,
     190,
     140,
     {},
     7,
     false,
     2,
     "#10204000, #f0f0ffff",
     false,
     "",
     true,
     "af903cbfeb9251fcedd05cdf690a141713ccdd1f8a65edbad6e7c9c4444b652d"},
    {"multichannel5_8_marble",
     kPlain,
     Mode::multichannel,
     5,
     8,
     160,
     150,
     {},
     8,
     false,
     1,
     "marble",
     false,
     "",
     false,
     "48c1f37f6325eb2a0f9bd03c6f5a269bf6c9256ee69013a68c96dc3e1d4a6aa2"},
    {"grey16_scale4",
     kPlain,
     Mode::grey,
     1,
     16,
     301,
     143,
     {},
     9,
     false,
     4,
     "",
     false,
     "",
     false,
     "9081fe1dad36e2d69e578606987de18e2e0bb243ca8346cc372656222a157ecb"},
    {"grey16_fine_scale2_normalise",
     kPlain,
     Mode::grey,
     1,
     16,
     256,
     384,
     {},
     10,
     false,
     2,
     "",
     true,
     "normalise",
     false,
     "e2f65738d4c81a1086670d5a85a606583910c4e74e48b9e0eee14b64f1be3a5f"},
    {"rgb16_fire_fine",
     kPlain,
     Mode::rgb,
     3,
     16,
     149,
     277,
     {},
     11,
     true,
     1,
     "fire",
     true,
     "",
     false,
     "e6fea9f7c47e5fbb80de061deb88a69773b779b836040fc3b3fa6a96509a2bc8"},
    {"grey32_scale4_centred",
     kPlain,
     Mode::grey,
     1,
     32,
     129,
     129,
     {},
     12,
     true,
     4,
     "",
     false,
     "",
     false,
     "e6a1da7f5e8d22e0be0adc42f48910994508ffb27e3bd35bee8b84ff0e4c1428"},
    {"rgb32_terrain_levels",
     kPlain,
     Mode::rgb,
     3,
     32,
     211,
     173,
     {},
     13,
     false,
     2,
     "terrain",
     false,
     "20%,80%",
     false,
     "8f4d4f278a89ccd247e1dff9dbe0b59bbf345b0c0c0d38d03b7431d8d8e1613c"},
    {"difference_grey8_scale4_inside",
     kDiff,
     Mode::grey,
     1,
     8,
     311,
     233,
     {21, 17, 219, 200},
     14,
     false,
     4,
     "",
     false,
     "",
     false,
     "adbc479346688d52475f1f77232e0eafd18db1d33f843eddc12ef145d3a896f7"},
    {"difference_rgb16_sky",
     kDiff,
     Mode::rgb,
     3,
     16,
     171,
     229,
     {},
     15,
     false,
     1,
     "sky",
     false,
     "",
     false,
     "afd5943b068d504566a0325e5a7037e439479bfaa4328db8e0593f3c71317321"},
    {"difference_grey32_scale2_normalise",
     kDiff,
     Mode::grey,
     1,
     32,
     199,
     133,
     {},
     16,
     true,
     2,
     "",
     false,
     "normalise",
     false,
     "1923cba44bd67a5d4ec4612d6c5e2cc2bb52c55f603991cd7b35048e1e432067"},
};

// Turns a row into a Render, paints it and hashes the result. The thread count is a parameter and
// not part of the row, because it must not affect the digest.
std::string Digest(const LookCase& c, std::int32_t threads = 1) {
  Render r;
  r.threads = threads;
  r.filter = c.filter;
  r.mode = c.mode;
  r.planes = c.planes;
  r.bits = c.bits;
  r.width = c.width;
  r.height = c.height;
  r.area = c.area;
  r.seed = c.seed;
  r.centred = c.centred;
  r.filterExtras = c.filterExtras;
  r.look.scale = c.scale;
  r.look.fine = c.fine;
  // Tests the first character: an empty string leaves the look's ramp at its default.
  if (*c.gradient) {
    orvel::Ramp ramp;
    // GoogleTest's fatal ASSERT macros need a function returning void, so this one can only record
    // the failure and go on; the digest is then still computed and compared.
    EXPECT_EQ(orvel::ParseGradient(c.gradient, ramp).reason, "");
    r.look.ramp = ramp;
  }
  // Copied into a std::string so that == compares the text; on the bare pointers it would compare
  // addresses.
  const std::string levels = c.levels;
  if (levels == "normalise") {
    // The word "normalise" is handled here and never reaches ParseLevels, which gets only pairs
    // such as "20%,80%".
    r.look.levels = orvel::Levels{0, 100, true};
  } else if (!levels.empty()) {
    orvel::Levels parsed;
    EXPECT_EQ(orvel::ParseLevels(levels, parsed).reason, "");
    r.look.levels = parsed;
  }
  // All eight values differ, so a swapped channel, or foreground taken for background, hands the
  // render different colours. They are shared by every row: changing one can change many digests
  // at once.
  const std::uint8_t fg[4] = {10, 200, 60, 240}, bg[4] = {250, 30, 120, 5};
  std::copy_n(fg, 4, r.foreground);
  std::copy_n(bg, 4, r.background);
  const orvel::Picture picture = RunRender(r);
  // Only the raw sample bytes are hashed, not the width, height or mode. There is no tolerance:
  // one differing bit in a 32-bit float sample gives another digest.
  return render_test::Sha256Hex(picture.document.samples.data(), picture.document.samples.size());
}

// GoogleTest finds this overload through the argument's namespace and prints the row's name in
// messages, where it would otherwise dump the struct's bytes.
void PrintTo(const LookCase& c, std::ostream* os) { *os << c.name; }

class LookPictureTable : public ::testing::TestWithParam<LookCase> {};

TEST_P(LookPictureTable, MakesItsRecordedPicture) {
  // One thread first: if this fails, the picture itself has changed; if only the second check
  // fails, the split into bands is what made the difference.
  EXPECT_EQ(Digest(GetParam()), GetParam().sha256);
  // Painted in bands on several threads, the same picture.
  EXPECT_EQ(Digest(GetParam(), 5), GetParam().sha256);
}

// The row's name becomes the end of the test's name, in place of an index, as in
// LookPictures/LookPictureTable.MakesItsRecordedPicture/grey8_scale2. Names must therefore be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(LookPictures, LookPictureTable, ::testing::ValuesIn(kLookPictures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace looktest
