/*
 * Carries pixels between a GIMP drawable and the module's host. DescribeDrawable comes first: it
 * fills the DrawableArea whose rectangle and babl format the other functions rely on for their
 * buffer layout. ReadArea then gives packed interleaved samples, RunOverPixels splits them into a
 * planar document, runs the filter and joins the result back, and WriteResult hands them to GIMP.
 * The pixel vector must have the size of area.Bytes() throughout.
 */
#include "gimp/drawable_run.h"

#include <algorithm>
#include <cstring>

#include "files/host_scales.h"

namespace orvel_gimp {

namespace {

// The module's depth for a precision: 32-bit integers run at 16 bits, half
// and double floats as floats; GEGL converts on the way in and out.
std::int32_t DepthOf(GimpPrecision precision) {
  switch (precision) {
    case GIMP_PRECISION_U8_LINEAR:
    case GIMP_PRECISION_U8_GAMMA:
      return 8;
    case GIMP_PRECISION_U16_LINEAR:
    case GIMP_PRECISION_U16_GAMMA:
    case GIMP_PRECISION_U32_LINEAR:
    case GIMP_PRECISION_U32_GAMMA:
      return 16;
    default:
      return 32;
  }
}

bool IsLinear(GimpPrecision precision) {
  switch (precision) {
    case GIMP_PRECISION_U8_LINEAR:
    case GIMP_PRECISION_U16_LINEAR:
    case GIMP_PRECISION_U32_LINEAR:
    case GIMP_PRECISION_HALF_LINEAR:
    case GIMP_PRECISION_FLOAT_LINEAR:
    case GIMP_PRECISION_DOUBLE_LINEAR:
      return true;
    default:
      return false;
  }
}

// "R'G'B'A u16", "Y float", ... in the drawable's colour space.
const Babl* FormatOf(const DrawableArea& area, bool withAlpha, std::int32_t bitsPerSample) {
  // A linear grey area with alpha at 16 bits gives "YA u16"; a gamma-encoded colour one without
  // alpha at 8 bits gives "R'G'B' u8". The area's grey, linear and drawable fields must be set by
  // now.
  std::string name = area.grey ? (area.linear ? "Y" : "Y'") : (area.linear ? "RGB" : "R'G'B'");
  if (withAlpha) name += "A";
  name += bitsPerSample == 8 ? " u8" : bitsPerSample == 16 ? " u16" : " float";
  return babl_format_with_space(name.c_str(), gimp_drawable_get_format(area.drawable));
}

// A context colour in the drawable's own components at 8 bits, as the record
// carries it.
void ContextColour(const DrawableArea& area, bool foreground, std::uint8_t out[4]) {
  GimpRGB rgb;
  if (foreground)
    gimp_context_get_foreground(&rgb);
  else
    gimp_context_get_background(&rgb);
  const double source[3] = {rgb.r, rgb.g, rgb.b};
  std::uint8_t converted[3] = {0, 0, 0};
  babl_process(babl_fish(babl_format("R'G'B' double"), FormatOf(area, false, 8)), source, converted, 1);
  // A grey format writes one component, and the remaining bytes of the four stay 0.
  std::fill_n(out, 4, std::uint8_t(0));
  std::copy_n(converted, area.grey ? 1 : 3, out);
}

// Between interleaved samples on GIMP's scales and the host's planar
// document: 16-bit samples are 0..65535 in GIMP as in files, 0..32768 in the
// host; 8-bit and float samples are the same on both.
template <typename Sample, typename Convert>
void Deinterleave(const DrawableArea& area, const std::uint8_t* pixels, host::Document& document, Convert convert) {
  // Channels counts alpha and document.planes does not, so the stride steps over alpha: for RGBA
  // of width 10, plane 1 of row 2 starts at sample 2 * 10 * 4 + 1 = 81 and goes on at 85.
  const std::int32_t channels = area.Channels();
  for (std::int32_t p = 0; p < document.planes; ++p) {
    for (std::int32_t y = 0; y < area.height; ++y) {
      auto* row = reinterpret_cast<Sample*>(document.Row(p, y));
      const auto* source = reinterpret_cast<const Sample*>(pixels) + std::size_t(y) * area.width * channels + p;
      for (std::int32_t x = 0; x < area.width; ++x) row[x] = convert(source[std::size_t(x) * channels]);
    }
  }
}

template <typename Sample, typename Convert>
void Interleave(const DrawableArea& area, const host::Document& document, std::uint8_t* pixels, Convert convert) {
  // Writes the document's planes into place and leaves alpha alone, so `pixels` must already hold
  // the area.
  const std::int32_t channels = area.Channels();
  for (std::int32_t p = 0; p < document.planes; ++p) {
    for (std::int32_t y = 0; y < area.height; ++y) {
      const auto* row = reinterpret_cast<const Sample*>(document.Row(p, y));
      auto* target = reinterpret_cast<Sample*>(pixels) + std::size_t(y) * area.width * channels + p;
      for (std::int32_t x = 0; x < area.width; ++x) target[std::size_t(x) * channels] = convert(row[x]);
    }
  }
}

void ToDocument(const DrawableArea& area, const std::vector<std::uint8_t>& pixels, host::Document& document) {
  auto same = [](auto v) { return v; };
  // The sample type has to match bitsPerSample, since both the document's rows and the pixels are
  // accessed through it. The 16-bit branch is the one that changes values on the way.
  if (area.bitsPerSample == 8)
    Deinterleave<std::uint8_t>(area, pixels.data(), document, same);
  else if (area.bitsPerSample == 16)
    Deinterleave<std::uint16_t>(area, pixels.data(), document, orvel::FileToHost16);
  else
    Deinterleave<float>(area, pixels.data(), document, same);
}

void FromDocument(const DrawableArea& area, const host::Document& document, std::vector<std::uint8_t>& pixels) {
  auto same = [](auto v) { return v; };
  if (area.bitsPerSample == 8)
    Interleave<std::uint8_t>(area, document, pixels.data(), same);
  else if (area.bitsPerSample == 16)
    Interleave<std::uint16_t>(area, document, pixels.data(), orvel::HostToFile16);
  else
    Interleave<float>(area, document, pixels.data(), same);
}

}  // namespace

host::Problem DescribeDrawable(gint32 drawable, DrawableArea& area) {
  // Starts from defaults. After a returned problem the area may be filled in part, with a null
  // format, so it is not to be used.
  area = DrawableArea{};
  area.drawable = drawable;
  if (gimp_drawable_is_indexed(drawable)) {
    return "indexed images are not supported; convert the image to RGB or grayscale first (Image > Mode)";
  }
  // Without a selection GIMP answers the bounds of the whole drawable here. The coordinates are
  // relative to the drawable.
  if (!gimp_drawable_mask_intersect(drawable, &area.x, &area.y, &area.width, &area.height))
    return "the selection does not touch this layer: there is nothing to render";
  // The host record holds the area in 16-bit coordinates.
  if (area.width > 32767 || area.height > 32767) return "the filter area is larger than 32767 pixels a side";
  const GimpPrecision precision = gimp_image_get_precision(gimp_item_get_image(drawable));
  area.grey = gimp_drawable_is_gray(drawable);
  area.alpha = gimp_drawable_has_alpha(drawable);
  area.linear = IsLinear(precision);
  area.bitsPerSample = DepthOf(precision);
  // Set after the fields above, as FormatOf reads them.
  area.format = FormatOf(area, area.alpha, area.bitsPerSample);
  const std::int64_t field = host::NoiseFieldBytes(area.width, area.height, area.bitsPerSample);
  if (field > host::kMaxBufferBytes) return "the filter area is too large for the module's noise field";
  return {};
}

std::vector<std::uint8_t> ReadArea(const DrawableArea& area) {
  std::vector<std::uint8_t> pixels(area.Bytes());
  GeglBuffer* buffer = gimp_drawable_get_buffer(area.drawable);
  const GeglRectangle rect = {area.x, area.y, area.width, area.height};
  // The automatic row stride means rows without padding, which is the size Bytes() counts. GEGL
  // converts to area.format on the way.
  gegl_buffer_get(buffer, &rect, 1.0, area.format, pixels.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
  g_object_unref(buffer);
  return pixels;
}

RunOutcome RunOverPixels(const host::Module& module, const DrawableArea& area, const Choice& choice,
                         std::vector<std::uint8_t>& pixels, const std::function<void(double)>& onProgress) {
  // The module sees the mode's planes only: alpha stays as it is.
  host::Document document = host::MakeDocument(area.width, area.height, area.grey ? 1 : 3, area.bitsPerSample,
                                               area.grey ? host::kModeGrey : host::kModeRgb);
  ToDocument(area, pixels, document);
  // The document is moved into the host, so the result is fetched from the host and not from this
  // variable.
  host::Host* host = host::CreateHost(module, std::move(document));
  host::Settings& s = host::HostSettings(host);
  ContextColour(area, true, s.foreground);
  ContextColour(area, false, s.background);
  s.altDown = choice.centred;
  // The seed reaches the module as the editor's recording of a step does.
  s.recorded.present = true;
  // The recording holds signed 32-bit numbers: seed 4294967295 goes in as -1, and the cast back
  // below gives 4294967295 again.
  s.recorded.items = {{host::kSeedKey, std::int32_t(choice.seed)}};
  s.delivery = host::TileDelivery::inPlace;
  s.protectUnlockedBuffers = false;
  if (onProgress) {
    // Capturing by reference holds because the host is destroyed before this function returns. The
    // test on total avoids a division by zero.
    s.onProgress = [&onProgress](std::int32_t done, std::int32_t total) {
      if (total > 0) onProgress(double(done) / double(total));
    };
  }
  RunOutcome outcome;
  outcome.result = host::FirstFailure(host::RunFilter(host, choice.filter));
  const host::Log& log = host::HostLog(host);
  outcome.errors = log.errors;
  // The given seed stands unless the module wrote one.
  outcome.seedUsed = choice.seed;
  for (const auto& [key, value] : log.written.items)
    if (key == host::kSeedKey) outcome.seedUsed = std::uint32_t(value);
  // Copies the result back on success alone, and before DestroyHost, since the document is reached
  // through the host.
  if (outcome.result == host::kResultDone) FromDocument(area, host::HostDocument(host), pixels);
  host::DestroyHost(host);
  return outcome;
}

void WriteResult(const DrawableArea& area, const std::vector<std::uint8_t>& pixels) {
  GeglBuffer* shadow = gimp_drawable_get_shadow_buffer(area.drawable);
  const GeglRectangle rect = {area.x, area.y, area.width, area.height};
  gegl_buffer_set(shadow, &rect, 0, area.format, pixels.data(), GEGL_AUTO_ROWSTRIDE);
  // Dropping the reference flushes the written pixels to GIMP, so it comes before the merge.
  g_object_unref(shadow);
  // TRUE records the merge as an undo step; the update after it has the displays redraw the
  // rectangle.
  gimp_drawable_merge_shadow(area.drawable, TRUE);
  gimp_drawable_update(area.drawable, area.x, area.y, area.width, area.height);
}

}  // namespace orvel_gimp
