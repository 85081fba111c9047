/*
 * Turns one Render description into a picture or a pattern and measures the result. RunRender
 * builds the canvas, fills in input samples for the difference filter, then either runs the module
 * or paints a drawn pattern through the look. Both routes and DrawPattern start from the same
 * RequestFor, so a given Render means the same area, seed and colours everywhere. Levels flattens
 * a pattern into the gapless rows that the two statistics index as y × width + x.
 */
#include "look_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "sample_hash.h"

namespace looktest {

using render_test::Mix;

const host::Module& LoadedModule() {
  static host::Module module;
  // The static initialiser loads once, but the check below runs on every call, so a failed load is
  // reported in each test that asks for the module.
  static const std::string loaded = host::LoadModule(host::DefaultModulePath(), module).reason;
  EXPECT_EQ(loaded, "");
  return module;
}

namespace {

orvel::RunRequest RequestFor(const Render& r) {
  orvel::RunRequest request;
  request.filter = r.filter;
  // Only the width decides: an area of width 0 becomes the whole picture, whatever its other
  // members hold.
  request.area = r.area.width > 0 ? r.area : orvel::Area{0, 0, r.width, r.height};
  request.centred = r.centred;
  request.look = r.look;
  request.filterExtras = r.filterExtras;
  request.threads = r.threads;
  request.replay = true;
  request.recorded = {{orvel::kSeedKey, std::int32_t(r.seed)}};
  std::copy_n(r.foreground, 4, request.foreground);
  std::copy_n(r.background, 4, request.background);
  return request;
}

}  // namespace

orvel::Picture RunRender(const Render& r) {
  // A multichannel picture counts all its planes as the mode's. Otherwise the surplus becomes
  // extra planes: RGB with 4 planes is 3 plus 1.
  const std::int32_t modePlanes = r.mode == orvel::Mode::multichannel ? r.planes : orvel::ModePlanes(r.mode, 0);
  orvel::Picture picture;
  EXPECT_EQ(orvel::MakeCanvas(r.mode, modePlanes, r.planes - modePlanes, r.width, r.height, r.bits, picture).reason,
            "");
  if (r.filter == host::Filter::difference) {
    // Samples on the files' scales: 16-bit 0..65535, float 0..1.
    host::Document& d = picture.document;
    for (std::int32_t p = 0; p < d.planes; ++p)
      for (std::int32_t y = 0; y < d.height; ++y)
        for (std::int32_t x = 0; x < d.width; ++x) {
          const std::uint32_t h = Mix((std::uint32_t(p) * 65536u + std::uint32_t(y)) * 65536u + std::uint32_t(x));
          std::uint8_t* at = d.Row(p, y) + std::size_t(x) * std::size_t(r.bits / 8);
          if (r.bits == 8) *at = std::uint8_t(h);
          if (r.bits == 16) {
            const auto v = std::uint16_t(h);
            std::memcpy(at, &v, 2);
          }
          if (r.bits == 32) {
            // The remainder runs 0..10000, so both ends, 0.0 and 1.0, can occur.
            const float v = float(h % 10001) / 10000.0f;
            std::memcpy(at, &v, 4);
          }
        }
  }
  const orvel::RunRequest request = RequestFor(r);
  if (r.paintThroughLook) {
    const orvel::Pattern pattern = DrawPattern(r);
    orvel::LookColours colours;
    std::copy_n(r.foreground, 4, colours.foreground);
    std::copy_n(r.background, 4, colours.background);
    // Takes the area from the request, where an empty one is already resolved, not from the
    // Render.
    const orvel::PaintTarget target{request.area.x, request.area.y, r.filterExtras ? r.planes : modePlanes, r.filter,
                                    r.threads};
    orvel::PaintLook(r.look, pattern, colours, target, picture);
    return picture;
  }
  const orvel::RunOutcome outcome = orvel::RunModule(LoadedModule(), picture, request);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_TRUE(outcome.errors.empty());
  return picture;
}

orvel::Pattern DrawPattern(const Render& r) {
  orvel::Pattern pattern;
  const orvel::RunOutcome outcome = orvel::DrawPattern(LoadedModule(), RequestFor(r), r.bits, pattern);
  EXPECT_EQ(outcome.result, 0);
  return pattern;
}

std::vector<double> Levels(const orvel::Pattern& pattern) {
  std::vector<double> levels;
  levels.reserve(std::size_t(pattern.width) * std::size_t(pattern.height));
  for (std::int32_t y = 0; y < pattern.height; ++y)
    for (std::int32_t x = 0; x < pattern.width; ++x)
      levels.push_back(pattern.isFloat ? double(pattern.RowFloat(y)[x]) : pattern.Row8(y)[x] / 255.0);
  return levels;
}

double HalfCorrelationDistance(const std::vector<double>& levels, std::int32_t width, std::int32_t height) {
  double mean = 0;
  for (double v : levels) mean += v;
  mean /= double(levels.size());
  auto covariance = [&](std::int32_t lag) {
    double sum = 0;
    std::int32_t rows = 0;
    // Height 10 uses rows 0, 4 and 8; rows counts them for the divisor.
    for (std::int32_t y = 0; y < height; y += 4, ++rows) {
      const double* row = levels.data() + std::size_t(y) * std::size_t(width);
      for (std::int32_t x = 0; x + lag < width; ++x) sum += (row[x] - mean) * (row[x + lag] - mean);
    }
    // Each row gives width - lag products, so dividing by that keeps long lags from reading low.
    return sum / (double(rows) * double(width - lag));
  };
  const double variance = covariance(0);
  double before = 1;
  for (std::int32_t lag = 1; lag < width / 2; ++lag) {
    const double r = covariance(lag) / variance;
    // Interpolates the crossing: 0.6 at lag 3 and 0.4 at lag 4 give 3 + 0.1 / 0.2 = 3.5. If the
    // correlation stays above a half, the result is width / 2.
    if (r <= 0.5) return lag - 1 + (before - 0.5) / (before - r);
    before = r;
  }
  return width / 2.0;
}

double LineAmplitude(const std::vector<double>& levels, std::int32_t width, std::int32_t height, std::int32_t frequency,
                     std::int32_t around) {
  auto power = [&](std::int32_t f) {
    double total = 0;
    for (std::int32_t y = 0; y < height; ++y) {
      const double* row = levels.data() + std::size_t(y) * std::size_t(width);
      double re = 0, im = 0;
      for (std::int32_t x = 0; x < width; ++x) {
        const double angle = 2 * std::numbers::pi * f * x / width;
        re += row[x] * std::cos(angle);
        im -= row[x] * std::sin(angle);
      }
      // Adding power instead of the complex sums keeps rows with different phases from cancelling
      // out.
      total += re * re + im * im;
    }
    return total / height;
  };
  std::vector<double> neighbours;
  for (std::int32_t d = 1; d <= around; ++d) {
    // Frequency 0 is the rows' mean and would swamp the floor, so it is left out, as is anything
    // past width / 2. At 256 of width 512, only the lower side remains.
    if (frequency - d > 0) neighbours.push_back(power(frequency - d));
    if (frequency + d <= width / 2) neighbours.push_back(power(frequency + d));
  }
  // The median ignores a stray peak nearby. It needs at least one neighbour, so around must be 1
  // or more.
  std::nth_element(neighbours.begin(), neighbours.begin() + std::ptrdiff_t(neighbours.size() / 2), neighbours.end());
  // Clamped because a line weaker than its surroundings would put a negative number under the
  // root.
  const double excess = std::max(0.0, power(frequency) - neighbours[neighbours.size() / 2]);
  // A cosine of amplitude A has |DFT| = A × width / 2 (A × width at the Nyquist frequency).
  return std::sqrt(excess) / (2 * frequency == width ? width : width / 2.0);
}

}  // namespace looktest
