/*
 * Turns the text of the look settings into values and writes gradients and levels back as text.
 * The public parsers return a problem that names the option, or an empty one on success. A
 * gradient is split into stops and each stop into a colour and an optional position; gaps in the
 * positions are then filled, and only after that are the order and the plane counts checked. A
 * ramp can also come from the first row of a picture, which yields the same kind of stops.
 */
#include "cli/look_options.h"

#include <charconv>
#include <cstdio>

#include "cli/options.h"
#include "files/image_files.h"

namespace orvel {

namespace {

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Splits at commas outside parentheses (rgb(r,g,b) holds its own).
std::vector<std::string> SplitStops(const std::string& text) {
  // Starts with one part, so a trailing comma leaves an empty last part, which ParseGradient
  // refuses as a stop without a colour.
  std::vector<std::string> parts(1);
  std::int32_t depth = 0;
  for (char c : text) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// A percentage 0 to 100, as digits with at most one decimal point.
bool ParsePercent(std::string text, bool percentSignRequired, double& value) {
  if (!text.empty() && text.back() == '%') {
    text.pop_back();
  } else if (percentSignRequired) {
    return false;
  }
  // Letters and signs stop here, so from_chars is not offered "1e2", "inf" or "-5".
  if (text.empty() || text.size() > 24 || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at a second point: "1.2.3" leaves end short of the text and is refused.
  return error == std::errc() && end == text.data() + text.size() && value >= 0 && value <= 100;
}

std::string PercentText(double value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return std::string(text, error == std::errc() ? end : text) + "%";
}

}  // namespace

host::Problem ParseScale(const std::string& text, std::int32_t& scale) {
  // Compares texts, not numbers, so "04" and "+4" are refused; scale is set only on a match.
  for (std::int32_t s = 1; s <= kMaxLookScale; s *= 2) {
    if (text == std::to_string(s)) {
      scale = s;
      return {};
    }
  }
  return "--scale takes a power of two from 1 to " + std::to_string(kMaxLookScale) + " (1, 2, 4, 8, ...), not '" +
         text + "': the clouds grow by doublings of the pattern's own refinement";
}

host::Problem ReadRampPicture(const std::string& path, Ramp& ramp) {
  ramp = {};
  Picture picture;
  // A ramp is a strip of pixels: a small budget refuses a photograph early.
  if (const host::Problem problem = ReadPicture(path, picture, MemoryBudget{std::uint64_t(64) << 20})) {
    return "--gradient: cannot read '" + path + "': " + problem.reason;
  }
  const host::Document& d = picture.document;
  if (d.width < 2 || d.width > kMaxRampPixels) {
    return "--gradient: a ramp picture's first row holds 2 to " + std::to_string(kMaxRampPixels) + " pixels; '" + path +
           "' has " + std::to_string(d.width);
  }
  // Stops hold 8-bit values, so deeper samples are converted before the loop copies them.
  ConvertDepth(picture, 8);
  // Planes after the fourth are left out of the ramp.
  ramp.planes = std::min<std::int32_t>(d.planes, 4);
  for (std::int32_t x = 0; x < d.width; ++x) {
    RampStop stop;
    // The last pixel lands on 100: with 5 pixels the stops lie at 0, 25, 50, 75 and 100. The width
    // check above keeps the divisor from being 0.
    stop.percent = 100.0 * x / (d.width - 1);
    for (std::int32_t p = 0; p < ramp.planes; ++p) stop.values[std::size_t(p)] = picture.document.Row(p, 0)[x];
    ramp.stops.push_back(stop);
  }
  return {};
}

host::Problem ParseGradient(const std::string& text, Ramp& ramp) {
  ramp = {};
  std::string names;
  for (const NamedRamp& named : NamedRamps()) names += std::string(names.empty() ? "" : ", ") + named.name;
  const std::vector<std::string> parts = SplitStops(text);
  if (parts.size() == 1) {
    if (std::optional<Ramp> named = FindNamedRamp(Trim(text))) {
      ramp = *named;
      return {};
    }
    return "--gradient takes a ramp's name (" + names + ") or two or more colours separated by commas, " +
           "each with an optional position, e.g. 'navy, #4080ff 40%, white'; not '" + text + "'";
  }
  std::vector<std::optional<double>> positions;
  std::vector<std::vector<std::uint8_t>> colours;
  for (const std::string& part : parts) {
    std::string stop = Trim(part);
    std::optional<double> position;
    const std::size_t space = stop.rfind(' ');
    // Only a last word ending in % is a position. The spaces in "rgb(0, 0, 128)" stay with the
    // colour, since that text ends in a parenthesis.
    if (space != std::string::npos && !stop.empty() && stop.back() == '%') {
      double percent = 0;
      if (!ParsePercent(stop.substr(space + 1), true, percent)) {
        return "--gradient: '" + stop.substr(space + 1) + "' is not a position: give 0% to 100%";
      }
      position = percent;
      stop = Trim(stop.substr(0, space));
    }
    std::vector<std::uint8_t> values;
    if (stop.empty()) return "--gradient: a stop without a colour in '" + text + "'";
    if (const host::Problem problem = ParseColour(stop, values)) return "--gradient: " + problem.reason;
    positions.push_back(position);
    colours.push_back(values);
  }
  // As CSS places stops: the ends at 0 % and 100 %, the others between.
  if (!positions.front()) positions.front() = 0.0;
  // With both ends set, the search for the next known position below cannot run past the end.
  if (!positions.back()) positions.back() = 100.0;
  // Fills a whole gap at once: with 0, none, none, 60 the gap starts at i = 1 and next is 3, so
  // the stops get 60 * 1 / 3 = 20 and 60 * 2 / 3 = 40. The loop then passes over them as known.
  for (std::size_t i = 1; i < positions.size(); ++i) {
    if (positions[i]) continue;
    std::size_t next = i;
    while (!positions[next]) ++next;
    const double from = *positions[i - 1], to = *positions[next];
    for (std::size_t k = i; k < next; ++k) positions[k] = from + (to - from) * double(k - i + 1) / double(next - i + 1);
  }
  std::size_t planes = 0;
  for (const auto& values : colours) planes = std::max(planes, values.size());
  for (std::size_t i = 0; i < colours.size(); ++i) {
    // Checked after the filling, so a computed position counts too; equal neighbours are allowed.
    if (i > 0 && *positions[i] < *positions[i - 1]) {
      return "--gradient: the stops' positions may not go down (" + PercentText(*positions[i]) + " after " +
             PercentText(*positions[i - 1]) + ")";
    }
    // Other differences, such as 1 value beside 3, are refused just below.
    if (colours[i].size() == 3 && planes == 4) colours[i].push_back(255);
    if (colours[i].size() != planes) {
      return "--gradient: every stop needs " + std::to_string(planes) + " values, as the longest has; '" +
             Trim(parts[i]) + "' gives " + std::to_string(colours[i].size());
    }
    RampStop stop;
    stop.percent = *positions[i];
    std::copy(colours[i].begin(), colours[i].end(), stop.values.begin());
    ramp.stops.push_back(stop);
  }
  ramp.planes = std::int32_t(planes);
  return {};
}

std::string GradientText(const Ramp& ramp) {
  std::string text;
  for (const RampStop& stop : ramp.stops) {
    text += text.empty() ? "#" : ",#";
    for (std::int32_t i = 0; i < ramp.planes; ++i) {
      // Two digits and the closing null.
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", stop.values[std::size_t(i)]);
      text += hex;
    }
    text += " " + PercentText(stop.percent);
  }
  return text;
}

host::Problem ParseLevels(const std::string& text, Levels& levels) {
  const std::size_t comma = text.find(',');
  Levels parsed;
  if (comma == std::string::npos || !ParsePercent(Trim(text.substr(0, comma)), false, parsed.black) ||
      !ParsePercent(Trim(text.substr(comma + 1)), false, parsed.white)) {
    return "--levels takes BLACK,WHITE in percent of the pattern's scale, e.g. 20%,80%, not '" + text + "'";
  }
  // Equal levels are refused too, since they leave no range to stretch.
  if (parsed.black >= parsed.white)
    return "--levels: black (" + PercentText(parsed.black) + ") must lie below white (" + PercentText(parsed.white) +
           ")";
  // levels changes only once both numbers and their order have passed.
  levels = parsed;
  return {};
}

std::string LevelsText(const Levels& levels) { return PercentText(levels.black) + "," + PercentText(levels.white); }

}  // namespace orvel
