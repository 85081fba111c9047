// The pictures that seeds make. A recorded seed must make the same document in
// every build (the native module and ORVEL.7XN under wine) and in every later
// version, so each case's SHA-256 is fixed here. A change that alters one is a
// change of behaviour that users would see: stored recordings and seeds picked
// on the command line would make other pictures.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "run_helpers.h"
#include "sample_hash.h"
#include "sha256.h"

namespace render_test {
namespace {

// The FIPS 180-2 examples, so that a fault in the digest cannot hide a fault in the pictures.
TEST(Sha256, StandardTestVectors) {
  EXPECT_EQ(Sha256Hex("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(Sha256Hex(two.data(), two.size()), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  Sha256 million;
  const std::string as(1000, 'a');
  for (int i = 0; i < 1000; ++i) million.Add(as.data(), as.size());
  EXPECT_EQ(Hex(million.Finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

enum class Style { additive, centred };

struct Picture {
  Filter filter;
  Style style;
  std::int32_t bits;
  std::int16_t colorMode;
  std::int32_t planes;
  std::int32_t width, height, padding;  // the document; padding in bytes per row
  host::Rect area;                      // the filter area; empty for the whole document
  std::uint32_t seed;
  bool seedFromTick = false;  // nothing recorded: the seed is the host's tick count
};

// A document full of samples on the depth's scale, every byte from an integer
// hash (row padding included), so that it is the same in every build.
host::Document PatternDocument(const Picture& p) {
  host::Document doc = host::MakeDocument(p.width, p.height, p.planes, p.bits, p.colorMode, p.padding);
  for (std::size_t i = 0; i < doc.samples.size(); ++i) doc.samples[i] = std::uint8_t(Mix(std::uint32_t(i)));
  for (std::int32_t plane = 0; plane < p.planes; ++plane)
    for (std::int32_t y = 0; y < p.height; ++y)
      for (std::int32_t x = 0; x < p.width; ++x) {
        const std::uint32_t index = (((std::uint32_t(plane) << 16) + std::uint32_t(y)) << 16) + std::uint32_t(x);
        const std::uint32_t h = Mix(index ^ 0x9E3779B9u);
        std::uint8_t* at = doc.Row(plane, y) + std::size_t(x) * std::size_t(p.bits / 8);
        if (p.bits == 16) {
          const auto v = std::uint16_t(h % 32769);
          std::memcpy(at, &v, 2);
        } else if (p.bits == 32) {
          const float v = float(h % 20001) / 10000.0f - 0.5f;
          std::memcpy(at, &v, 4);
        }
      }
  return doc;
}

struct Made {
  std::array<std::uint8_t, 32> digest;
  std::uint32_t recordedSeed;
};

// One whole run through the host library; the SHA-256 of the document after
// it (row padding included) and the seed the module recorded.
Made MakePicture(const Picture& p) {
  ScopedHost h(PatternDocument(p));
  host::Settings& s = h.settings();
  if (p.area.bottom != 0) s.filterArea = p.area;
  s.altDown = p.style == Style::centred;
  const std::uint8_t background[4] = {250, 30, 120, 5}, foreground[4] = {10, 200, 60, 240};
  std::memcpy(s.background, background, 4);
  std::memcpy(s.foreground, foreground, 4);
  s.tickAdvances = false;
  s.tickCount = p.seedFromTick ? p.seed : 0x5EED5EEDu;
  if (!p.seedFromTick) s.recorded = {true, {{kSeedKey, std::int32_t(p.seed)}}, 0};
  const host::SelectorResults run = host::RunFilter(h.host, p.filter);
  EXPECT_EQ(run.start, 0);
  EXPECT_EQ(run.continue_, 0);
  EXPECT_EQ(run.finish, 0);
  ExpectCleanHost(h.host);
  Sha256 sha;
  sha.Add(h.document().samples.data(), h.document().samples.size());
  return {sha.Finish(), RecordedSeed(h.host)};
}

struct PictureCase {
  const char* name;
  Picture picture;
  const char* sha256;
};

constexpr std::uint32_t kMaxSeed = 4294967295u;
constexpr Filter kPlain = Filter::plain, kDiff = Filter::difference;
constexpr Style kAdd = Style::additive, kCen = Style::centred;

const PictureCase kPictures[] = {
    {"plain_grey8_additive_128",
     {kPlain, kAdd, 8, 1, 1, 128, 128, 0, {}, 0},
     "05aace29a8c756e9346326e07b9ab2f22a4a33abd88c8ec40daaf7466b32efe3"},
    {"plain_grey8_centred",
     {kPlain, kCen, 8, 1, 1, 203, 151, 0, {}, kMaxSeed},
     "e7e9c9a285da8935c8defd6e2aaca8ff517502d94f0c28441b7705d4da63fde9"},
    {"plain_rgb8_additive",
     {kPlain, kAdd, 8, 3, 3, 333, 257, 3, {}, 1},
     "8ae514c99710c27310eb034a129f1bdb770016341bafd815048b44be791311a2"},
    {"plain_rgb8_centred_inside",
     {kPlain, kCen, 8, 3, 3, 401, 299, 0, {37, 51, 290, 380}, 0x466C5273u},
     "713f770ea39deba3c2e69aced9df3fcd95df102c1c044a2316cc4e314ec43390"},
    {"plain_cmyk8_additive",
     {kPlain, kAdd, 8, 4, 4, 259, 131, 0, {}, 123456789u},
     "4bd63f8bc6a8aae2c9f030e198bc60340b0ee744eae0abe30fa4bc5ba189481e"},
    {"plain_rgb_extra8_centred",
     {kPlain, kCen, 8, 3, 4, 131, 199, 5, {}, 42},
     "a4e629653b447985443b14aee2c9774a275bf3a9024277e53231fcf154a477a5"},
    {"plain_grey16_additive",
     {kPlain, kAdd, 16, 1, 1, 301, 143, 0, {}, 0},
     "d3c1365a9143c64fd15b5f7841a1ea5256cab5f7d467da0874957860b16a5fd5"},
    {"plain_rgb16_centred_inside",
     {kPlain, kCen, 16, 3, 3, 307, 263, 6, {5, 9, 250, 271}, kMaxSeed},
     "61a8f539d174ba941e9fd88fad39182e92a54bebf0ccb4abcefe2f2da8f9c872"},
    {"plain_cmyk16_centred",
     {kPlain, kCen, 16, 4, 4, 149, 277, 0, {}, 77},
     "d22539992e3e7ceaaa7365fe48bebdf50f9a7406520a4351d9fa304c1a994501"},
    {"plain_grey32_additive",
     {kPlain, kAdd, 32, 1, 1, 129, 129, 0, {}, 2},
     "9870294597ef553f1d8a77df329c4c4e005686572b9cdf9961aaa71342487a68"},
    {"plain_rgb32_centred",
     {kPlain, kCen, 32, 3, 3, 211, 173, 4, {}, 0},
     "28711b489c8f6ec78e76da0dd54bf96d37e750de21066e099f4ad4aac75f92d8"},
    {"plain_cmyk32_additive_inside",
     {kPlain, kAdd, 32, 4, 4, 293, 181, 0, {11, 3, 170, 289}, kMaxSeed},
     "c4dd40a3a2a630b9569965a927b2b2cc8404d383f12222c4f41519cd40932ac0"},
    {"plain_grey_extra32_centred",
     {kPlain, kCen, 32, 1, 2, 139, 157, 0, {}, 999},
     "7e2628d135d629d20281cbf5d18bfa8b1143366dabd7b5da71358b073a909040"},
    {"difference_grey8_additive",
     {kDiff, kAdd, 8, 1, 1, 187, 143, 0, {}, 0},
     "012a4d846f4b11af7fd2fe7a4cc494d671e5567486d113224b60f8e1bc57020a"},
    {"difference_rgb8_centred",
     {kDiff, kCen, 8, 3, 3, 269, 139, 1, {}, kMaxSeed},
     "de140442f15a2a3f9b6baafdfbd5253031af603c822e780f1ca57bc122ad3e69"},
    {"difference_cmyk8_additive_inside",
     {kDiff, kAdd, 8, 4, 4, 311, 233, 0, {21, 17, 219, 300}, 31},
     "20193fe3661b31f8af037d1a2d76393161b8af734e26309269a8d323b3532085"},
    {"difference_rgb_extra8_centred",
     {kDiff, kCen, 8, 3, 4, 157, 163, 0, {}, 0x80000000u},
     "27a5c43c68c53091e8a3d86b0533a740903a1f36e737d553b1dc00ebe29dab08"},
    {"difference_grey16_centred",
     {kDiff, kCen, 16, 1, 1, 171, 229, 2, {}, 0},
     "4600c74f9b9b217071397b2cfe932ff3fa2ab73bbd051ecaa9a43e968bd29e0e"},
    {"difference_rgb_extra16_additive_inside",
     {kDiff, kAdd, 16, 3, 4, 283, 211, 0, {13, 29, 197, 260}, 5},
     "79c37e6ad7b182543a6829ebd4d9a34d29357474a9f223cbcaf3334e371ee3ed"},
    {"difference_cmyk16_additive",
     {kDiff, kAdd, 16, 4, 4, 137, 131, 0, {}, kMaxSeed},
     "255b2f4a1f6eff62c167bf7ac1bc8ae922f7068bd894ad34b6aa9e58017631d0"},
    {"difference_grey32_centred",
     {kDiff, kCen, 32, 1, 1, 199, 133, 0, {}, kMaxSeed},
     "8a39a395c68621adc8d83dbb160881114ff109b16b5793ab50eac92d8af4bcf6"},
    {"difference_rgb32_additive_inside",
     {kDiff, kAdd, 32, 3, 3, 251, 241, 8, {7, 19, 230, 240}, 0},
     "6cb956f4a0d9e3844fe48e23c73b334d2a33c26a12b3dc34068abe4773259eff"},
    {"difference_cmyk_extra32_centred",
     {kDiff, kCen, 32, 4, 5, 133, 167, 0, {}, 64},
     "33ea328836936d3210cb7515853a82accd99302dc26bde5f60702b7354357442"},
    // Narrower than 128: the generator reads past the drawn part of the random table.
    {"plain_rgb8_centred_narrow",
     {kPlain, kCen, 8, 3, 3, 50, 300, 0, {}, 2026},
     "dc4725462911f75bc825d0e145161b69ebe7073a3617b0589f557e1ae5345e69"},
    {"difference_grey16_additive_narrow_inside",
     {kDiff, kAdd, 16, 1, 1, 61, 170, 0, {7, 11, 156, 31}, kMaxSeed},
     "7b849d1a41ae5deec0912aa6564453bc36af7b42c006cbea3b091d8bc0696c47"},
    // Several tiles each way; the seed from the tick count, as a fresh run takes it.
    {"plain_rgb8_additive_tiles_tick_seed",
     {kPlain, kAdd, 8, 3, 3, 1001, 601, 0, {}, 31337, true},
     "e8b4604f2e8b020169d459716ef8768e96139bf272a1891379876686b13a1aaa"},
    {"difference_grey32_centred_tiles_tick_seed",
     {kDiff, kCen, 32, 1, 1, 700, 555, 0, {}, kMaxSeed, true},
     "dd09ae43a6b6545b3931203e872048c6547a7b64994523c31a1c8d1d4c6a7595"},
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

class PictureTable : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PictureTable, MakesItsRecordedPicture) {
  const PictureCase& c = GetParam();
  const Made made = MakePicture(c.picture);
  EXPECT_EQ(Hex(made.digest), c.sha256);
  EXPECT_EQ(made.recordedSeed, c.picture.seed);
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureTable, ::testing::ValuesIn(kPictures),
                         [](const auto& info) { return std::string(info.param.name); });

// Every filter, style, depth, area and seed of a broader sweep over these
// modes, folded into one digest: the same in both builds, and in every later
// version.
struct SweepMode {
  std::int16_t colorMode;
  std::int32_t planes;
};

std::string FoldSweep(std::initializer_list<SweepMode> modes) {
  struct Area {
    std::int32_t width, height;
    host::Rect rect;
  };
  const Area areas[] = {{129, 131, {}}, {181, 149, {9, 13, 140, 170}}, {61, 140, {7, 11, 133, 48}}};
  Sha256 fold;
  for (Filter filter : {kPlain, kDiff})
    for (Style style : {kAdd, kCen})
      for (std::int32_t bits : {8, 16, 32})
        for (const SweepMode& mode : modes)
          for (const Area& area : areas)
            for (std::uint32_t seed : {0u, 0x80000000u, kMaxSeed}) {
              const Picture p{filter,     style,       bits,     mode.colorMode, mode.planes,
                              area.width, area.height, bits / 8, area.rect,      seed};
              const Made made = MakePicture(p);
              fold.Add(made.digest.data(), made.digest.size());
              const std::uint8_t recorded[4] = {std::uint8_t(made.recordedSeed), std::uint8_t(made.recordedSeed >> 8),
                                                std::uint8_t(made.recordedSeed >> 16),
                                                std::uint8_t(made.recordedSeed >> 24)};
              fold.Add(recorded, 4);
            }
  return Hex(fold.Finish());
}

// Grey, RGB, CMYK and Lab, with and without extra planes, and multichannel.
TEST(PictureSweep, FoldsToTheRecordedDigest) {
  EXPECT_EQ(FoldSweep({{1, 1}, {1, 2}, {3, 3}, {3, 4}, {4, 4}, {9, 3}, {7, 5}}),
            "335a87e74f1363bf362b146a1449d059302525b7e08cb03ccf119e4691b6cf59");
}

// The other modes the module tells apart: HSL, HSB, duotone, 16-bit Lab,
// multichannel beyond four planes and of one.
TEST(PictureSweep, OtherModesFoldToTheirDigest) {
  EXPECT_EQ(FoldSweep({{5, 3}, {6, 3}, {8, 1}, {12, 3}, {7, 6}, {7, 1}}),
            "f18e6351868c7fc25b4447556df2ed314f99fe06d32a9feff712fb1bcaa1c5d2");
}

}  // namespace
}  // namespace render_test
