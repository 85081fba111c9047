// Compares pictures sample for sample, read with the orvel command's own
// readers, for the GIMP plug-in's checks:
//   compare_pictures same A B [TOLERANCE]
//     A and B have the same size, planes, depth and samples: floats bit for
//     bit, or apart by at most TOLERANCE times the larger one.
//   compare_pictures blend BEFORE FILTERED AFTER MASK
//     AFTER is BEFORE where the 8-bit grey MASK is 0, FILTERED where it is
//     255, and in between lies between the two (one unit of slack for the
//     blend's rounding); some samples must lie strictly between.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/image_files.h"

namespace {

bool Read(const char* path, orvel::Picture& picture) {
  const std::string problem = orvel::ReadPicture(path, picture).reason;
  if (!problem.empty()) std::fprintf(stderr, "%s: %s\n", path, problem.c_str());
  return problem.empty();
}

bool SameShape(const host::Document& a, const host::Document& b) {
  if (a.width == b.width && a.height == b.height && a.planes == b.planes && a.bitsPerSample == b.bitsPerSample)
    return true;
  std::fprintf(stderr, "shapes differ: %dx%d, %d planes, %d bits against %dx%d, %d planes, %d bits\n", a.width,
               a.height, a.planes, a.bitsPerSample, b.width, b.height, b.planes, b.bitsPerSample);
  return false;
}

// Sample (p, x, y) as a number on the depth's scale.
double At(const host::Document& d, std::int32_t p, std::int32_t x, std::int32_t y) {
  const std::uint8_t* row = d.Row(p, y);
  if (d.bitsPerSample == 8) return row[x];
  if (d.bitsPerSample == 16) {
    std::uint16_t v;
    std::memcpy(&v, row + 2 * x, 2);
    return v;
  }
  float v;
  std::memcpy(&v, row + 4 * x, 4);
  return v;
}

bool Identical(const host::Document& a, const host::Document& b, std::int32_t p, std::int32_t x, std::int32_t y) {
  const std::size_t bytes = std::size_t(a.bitsPerSample / 8);
  return std::memcmp(a.Row(p, y) + bytes * x, b.Row(p, y) + bytes * x, bytes) == 0;
}

bool Close(const host::Document& a, const host::Document& b, std::int32_t p, std::int32_t x, std::int32_t y,
           double tolerance) {
  if (Identical(a, b, p, x, y)) return true;
  const double va = At(a, p, x, y), vb = At(b, p, x, y);
  return a.bitsPerSample == 32 && std::fabs(va - vb) <= tolerance * std::max(std::fabs(va), std::fabs(vb));
}

int Same(const char* pathA, const char* pathB, double tolerance) {
  orvel::Picture a, b;
  if (!Read(pathA, a) || !Read(pathB, b)) return 2;
  const host::Document &da = a.document, &db = b.document;
  if (!SameShape(da, db)) return 1;
  for (std::int32_t p = 0; p < da.planes; ++p)
    for (std::int32_t y = 0; y < da.height; ++y)
      for (std::int32_t x = 0; x < da.width; ++x)
        if (!Close(da, db, p, x, y, tolerance)) {
          std::fprintf(stderr, "plane %d, pixel %d,%d: %.9g against %.9g\n", p, x, y, At(da, p, x, y), At(db, p, x, y));
          return 1;
        }
  return 0;
}

int Blend(const char* beforePath, const char* filteredPath, const char* afterPath, const char* maskPath) {
  orvel::Picture before, filtered, after, mask;
  if (!Read(beforePath, before) || !Read(filteredPath, filtered) || !Read(afterPath, after) || !Read(maskPath, mask))
    return 2;
  const host::Document &b = before.document, &f = filtered.document, &a = after.document, &m = mask.document;
  if (!SameShape(b, f) || !SameShape(b, a)) return 1;
  if (m.width != b.width || m.height != b.height || m.bitsPerSample != 8) {
    std::fprintf(stderr, "the mask is not an 8-bit picture of the same size\n");
    return 1;
  }
  const double slack = b.bitsPerSample == 8 ? 1.0 : b.bitsPerSample == 16 ? 257.0 : 1.0 / 255.0;
  long between = 0;
  for (std::int32_t p = 0; p < b.planes; ++p) {
    for (std::int32_t y = 0; y < b.height; ++y) {
      for (std::int32_t x = 0; x < b.width; ++x) {
        const std::uint8_t weight = m.Row(0, y)[x];
        const double vb = At(b, p, x, y), vf = At(f, p, x, y), va = At(a, p, x, y);
        const double low = vb < vf ? vb : vf, high = vb < vf ? vf : vb;
        const bool ok = weight == 0     ? Identical(a, b, p, x, y)
                        : weight == 255 ? Identical(a, f, p, x, y)
                                        : va >= low - slack && va <= high + slack;
        if (!ok) {
          std::fprintf(stderr, "plane %d, pixel %d,%d, mask %d: before %.9g, filtered %.9g, after %.9g\n", p, x, y,
                       weight, vb, vf, va);
          return 1;
        }
        between += weight != 0 && weight != 255 && va > low && va < high;
      }
    }
  }
  if (between == 0) {
    std::fprintf(stderr, "no sample lies strictly between the original and the filtered picture\n");
    return 1;
  }
  std::printf("%ld samples blended\n", between);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "same") == 0)
    return Same(argv[2], argv[3], argc == 5 ? std::atof(argv[4]) : 0.0);
  if (argc == 6 && std::strcmp(argv[1], "blend") == 0) return Blend(argv[2], argv[3], argv[4], argv[5]);
  std::fprintf(stderr, "usage: compare_pictures same A B [TOLERANCE] | blend BEFORE FILTERED AFTER MASK\n");
  return 2;
}
