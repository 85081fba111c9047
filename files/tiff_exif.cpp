/*
 * Carries Exif tags between libtiff's directories and a libexif block by way of one neutral form,
 * ExifValue, which keeps byte types as raw bytes and the rest as doubles. Reading gathers values
 * with DirectoryValues, encodes them with AddEntry and serializes them with SavedBlock; writing
 * loads the block, decodes it with FromEntry and hands the values to WriteDirectory and SetValue.
 * Both directions can move libtiff off its current directory, so image tags are read before
 * ReadTiffExif and set after WriteTiffExif. The two orientation functions work on the block alone.
 * A tag that cannot be converted is skipped without stopping the others.
 */
#include "files/tiff_exif.h"

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace orvel {

namespace {

// One tag's values between libtiff and libexif. Exif's type codes are TIFF's
// from 1 (BYTE) to 12 (DOUBLE).
struct ExifValue {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::string bytes;            // BYTE, ASCII, SBYTE, UNDEFINED
  std::vector<double> numbers;  // the other types
  bool floatPrecision = false;  // libtiff held them as floats
  // One of the two containers is filled, depending on IsByteType(type). For ASCII the count takes
  // in the terminating zero: "abc" counts 4.
  std::uint32_t Count() const { return std::uint32_t(bytes.empty() ? numbers.size() : bytes.size()); }
};

constexpr std::uint16_t kMakeTag = 271, kModelTag = 272, kOrientationTag = 274;
// Exif's pointer to its interoperability directory: an offset into the file
// it came from, meaningless anywhere else.
constexpr std::uint16_t kInteroperabilityTag = 40965;

// Decides which container of ExifValue holds the data, so the code that fills a value and the code
// that reads it must agree on this test.
bool IsByteType(int type) {
  return type == TIFF_BYTE || type == TIFF_ASCII || type == TIFF_SBYTE || type == TIFF_UNDEFINED;
}
bool IsIntegerType(int type) {
  return type == TIFF_SHORT || type == TIFF_LONG || type == TIFF_SSHORT || type == TIFF_SLONG;
}
// Relies on the codes being contiguous. It also turns away TIFF's later types, such as IFD (13)
// and LONG8 (16), which Exif has no code for.
bool IsExifType(int type) { return type >= TIFF_BYTE && type <= TIFF_DOUBLE; }

// The range of an integer type's values.
std::pair<double, double> IntegerRange(int type) {
  // The default serves SLONG. SetValue also lands here for real types, but then does not use the
  // range.
  switch (type) {
    case TIFF_SHORT:
      return {0, 65535};
    case TIFF_SSHORT:
      return {-32768, 32767};
    case TIFF_LONG:
      return {0, 4294967295.0};
    default:
      return {-2147483648.0, 2147483647};
  }
}

// The simplest fraction (smallest terms, each at most `largest`) whose value
// libtiff would hold as it holds `value`: 0.004 held as a float is 1/250.
std::pair<std::uint32_t, std::uint32_t> Fraction(double value, bool floatPrecision, double largest) {
  // NaN, infinities, zero and negative values become 0/1. A caller with a signed value passes the
  // magnitude and puts the sign back itself.
  if (!std::isfinite(value) || value <= 0) return {0, 1};
  // Saturating here keeps the conversion to 32 bits below within range.
  if (value >= largest) return {std::uint32_t(largest), 1};
  const auto same = [&](double a) { return floatPrecision ? float(a) == float(value) : a == value; };
  // Continued fraction expansion: h1/k1 is the current convergent and h0/k0 the one before. The
  // float nearest 0.004 lies slightly above it, so its reciprocal is just under 250: the
  // convergents run 0/1, 1/249, 1/250, and the last equals the value as a float, which ends the
  // loop.
  double h0 = 0, h1 = 1, k0 = 1, k1 = 0, x = value;
  for (int i = 0; i < 64; ++i) {
    const double a = std::floor(x);
    const double h2 = a * h1 + h0, k2 = a * k1 + k0;
    // Tested before the terms are taken over, so the last convergent that fits is kept. With 1e-12
    // the second denominator would be about 1e12, so the result stays 0/1.
    if (h2 > largest || k2 > largest) break;
    h0 = h1, h1 = h2, k0 = k1, k1 = k2;
    // With no remainder x is whole and the expansion has ended; going on would divide by zero.
    if (same(h1 / k1) || x - a <= 0) break;
    x = 1 / (x - a);
  }
  if (k1 == 0) return {std::uint32_t(largest), 1};
  return {std::uint32_t(h1), std::uint32_t(k1)};
}

// --- The block's side, through libexif.

struct ExifDataFree {
  void operator()(ExifData* d) const { exif_data_unref(d); }
};
struct ExifMemFree {
  void operator()(ExifMem* m) const { exif_mem_unref(m); }
};

// libexif as it keeps what it reads and writes what it is given: without
// adding the tags its standard asks for or dropping those it does not know.
ExifData* NewExifData(ExifMem* mem) {
  ExifData* d = exif_data_new_mem(mem);
  if (!d) return nullptr;
  // These options take effect while a block is being loaded, so they have to be set before
  // LoadBlock runs.
  exif_data_unset_option(d, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
  exif_data_unset_option(d, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_set_option(d, EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
  return d;
}

// Decodes one entry from the block's byte order into v. Entries of a foreign type, without data or
// with too little of it are refused before v is touched.
bool FromEntry(const ExifEntry& e, ExifByteOrder order, ExifValue& v) {
  if (!IsExifType(e.format) || !e.data) return false;
  const std::size_t size = exif_format_get_size(e.format);
  // Dividing the size, rather than multiplying the count, cannot overflow. A SHORT entry with 4
  // bytes of data may claim at most 2 components; more would read past the end.
  if (size == 0 || e.components == 0 || e.components > e.size / size) return false;
  v.tag = std::uint16_t(e.tag);
  v.type = std::uint16_t(e.format);
  if (IsByteType(e.format)) {
    v.bytes.assign(reinterpret_cast<const char*>(e.data), e.components);
    return true;
  }
  for (std::size_t i = 0; i < e.components; ++i) {
    const unsigned char* p = e.data + i * size;
    switch (e.format) {
      case EXIF_FORMAT_SHORT:
        v.numbers.push_back(exif_get_short(p, order));
        break;
      case EXIF_FORMAT_SSHORT:
        v.numbers.push_back(exif_get_sshort(p, order));
        break;
      case EXIF_FORMAT_LONG:
        v.numbers.push_back(exif_get_long(p, order));
        break;
      case EXIF_FORMAT_SLONG:
        v.numbers.push_back(exif_get_slong(p, order));
        break;
      case EXIF_FORMAT_RATIONAL: {
        const ExifRational r = exif_get_rational(p, order);
        // A zero denominator would divide by zero; the value becomes 0, which Fraction writes back
        // as 0/1.
        v.numbers.push_back(r.denominator ? double(r.numerator) / r.denominator : 0);
        break;
      }
      case EXIF_FORMAT_SRATIONAL: {
        const ExifSRational r = exif_get_srational(p, order);
        v.numbers.push_back(r.denominator ? double(r.numerator) / r.denominator : 0);
        break;
      }
      case EXIF_FORMAT_FLOAT: {
        // The bits are fetched as a 32-bit integer so that the byte order is applied, then copied
        // unchanged into the float.
        const std::uint32_t bits = exif_get_long(p, order);
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        v.numbers.push_back(f);
        break;
      }
      default: {  // DOUBLE
        const bool intel = order == EXIF_BYTE_ORDER_INTEL;
        // The high word comes second in Intel order and first in Motorola order. For 1.0 the high
        // word is 0x3FF00000, found at p + 4 or at p.
        const std::uint64_t bits =
            std::uint64_t(exif_get_long(p + (intel ? 4 : 0), order)) << 32 | exif_get_long(p + (intel ? 0 : 4), order);
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        v.numbers.push_back(d);
        break;
      }
    }
  }
  return true;
}

// Encodes v in the data's current byte order and adds it to directory `ifd`. Numbers are cast to
// v.type without a range check, so the caller must supply values that fit it.
bool AddEntry(ExifData* d, ExifMem* mem, ExifIfd ifd, const ExifValue& v) {
  const std::size_t size = exif_format_get_size(ExifFormat(v.type));
  const std::size_t count = v.Count();
  if (size == 0 || count == 0) return false;
  ExifEntry* e = exif_entry_new_mem(mem);
  if (!e) return false;
  // Taken from the same ExifMem as the entry, since the entry releases its data through that
  // allocator when its last reference goes.
  e->data = static_cast<unsigned char*>(exif_mem_alloc(mem, ExifLong(size * count)));
  if (!e->data) {
    exif_entry_unref(e);
    return false;
  }
  e->tag = ExifTag(v.tag);
  e->format = ExifFormat(v.type);
  e->components = count;
  e->size = static_cast<unsigned int>(size * count);
  const ExifByteOrder order = exif_data_get_byte_order(d);
  if (IsByteType(v.type)) std::memcpy(e->data, v.bytes.data(), count);
  for (std::size_t i = 0; i < v.numbers.size(); ++i) {
    unsigned char* p = e->data + i * size;
    const double n = v.numbers[i];
    switch (v.type) {
      case TIFF_SHORT:
        exif_set_short(p, order, ExifShort(n));
        break;
      case TIFF_SSHORT:
        exif_set_sshort(p, order, ExifSShort(n));
        break;
      case TIFF_LONG:
        exif_set_long(p, order, ExifLong(n));
        break;
      case TIFF_SLONG:
        exif_set_slong(p, order, ExifSLong(n));
        break;
      case TIFF_RATIONAL: {
        // The limit is the largest unsigned 32-bit term. A negative number under this unsigned
        // type comes out as 0/1.
        const auto [numerator, denominator] = Fraction(n, v.floatPrecision, 4294967295.0);
        exif_set_rational(p, order, ExifRational{numerator, denominator});
        break;
      }
      case TIFF_SRATIONAL: {
        // The fraction is made from the magnitude and the sign goes on the numerator: -0.5 gives
        // 1/2, then -1/2. Limiting both terms to 2147483647 lets them fit a signed 32-bit integer,
        // negated or not.
        const auto [numerator, denominator] = Fraction(std::fabs(n), v.floatPrecision, 2147483647.0);
        exif_set_srational(p, order,
                           ExifSRational{n < 0 ? -ExifSLong(numerator) : ExifSLong(numerator), ExifSLong(denominator)});
        break;
      }
      case TIFF_FLOAT: {
        const float f = float(n);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        exif_set_long(p, order, bits);
        break;
      }
      default: {  // DOUBLE
        std::uint64_t bits = 0;
        std::memcpy(&bits, &n, sizeof bits);
        const bool intel = order == EXIF_BYTE_ORDER_INTEL;
        // Mirrors the word order FromEntry uses for DOUBLE; the two must change together.
        exif_set_long(p + (intel ? 4 : 0), order, ExifLong(bits >> 32));
        exif_set_long(p + (intel ? 0 : 4), order, ExifLong(bits));
        break;
      }
    }
  }
  // The directory takes its own reference to the entry, so the one held here is dropped
  // afterwards; without that the entry would leak.
  exif_content_add_entry(d->ifd[ifd], e);
  exif_entry_unref(e);
  return true;
}

// --- The file's side, through libtiff: each field as libtiff holds it.

// One value of a field from libtiff's storage (`size` bytes an element).
bool StoredNumber(const unsigned char* p, int type, int size, double& n) {
  // The bytes are in the machine's own order, as libtiff has already swapped them, and memcpy
  // avoids any demand on alignment. A size that does not match the type is refused, and
  // DirectoryValues then drops the whole tag.
  switch (type) {
    case TIFF_SHORT:
    case TIFF_SSHORT:
      if (size != 2) return false;
      std::uint16_t u16;
      std::memcpy(&u16, p, 2);
      n = type == TIFF_SHORT ? double(u16) : double(std::int16_t(u16));
      return true;
    case TIFF_LONG:
    case TIFF_SLONG:
      if (size != 4) return false;
      std::uint32_t u32;
      std::memcpy(&u32, p, 4);
      n = type == TIFF_LONG ? double(u32) : double(std::int32_t(u32));
      return true;
    case TIFF_RATIONAL:
    case TIFF_SRATIONAL:
    case TIFF_FLOAT:
    case TIFF_DOUBLE:
      // libtiff may hold a rational as a float or as a double, so the element size decides how it
      // is read, not the type.
      if (size == 4) {
        float f;
        std::memcpy(&f, p, 4);
        n = f;
        return true;
      }
      if (size != 8) return false;
      std::memcpy(&n, p, 8);
      return true;
    default:
      return false;
  }
}

// The inverse of StoredNumber. Integer values must already lie within IntegerRange(type), which
// SetValue checks first, because an out-of-range cast from double is undefined.
void StoreNumber(double n, int type, int size, unsigned char* p) {
  if (type == TIFF_SHORT || type == TIFF_SSHORT) {
    // A signed value passes through int16_t because converting a negative double straight to an
    // unsigned type is undefined. -1 is stored as 0xFFFF.
    const auto u16 = type == TIFF_SHORT ? std::uint16_t(n) : std::uint16_t(std::int16_t(n));
    std::memcpy(p, &u16, 2);
  } else if (type == TIFF_LONG || type == TIFF_SLONG) {
    const auto u32 = type == TIFF_LONG ? std::uint32_t(n) : std::uint32_t(std::int32_t(n));
    std::memcpy(p, &u32, 4);
  } else if (size == 4) {
    const float f = float(n);
    std::memcpy(p, &f, 4);
  } else {
    std::memcpy(p, &n, 8);
  }
}

// The values of every tag of the directory libtiff has read.
std::vector<ExifValue> DirectoryValues(TIFF* tif) {
  std::vector<ExifValue> values;
  const int tags = TIFFGetTagListCount(tif);
  for (int i = 0; i < tags; ++i) {
    const std::uint32_t tag = TIFFGetTagListEntry(tif, i);
    const TIFFField* field = TIFFFieldWithTag(tif, tag);
    // ExifValue holds 16-bit tags; libtiff numbers its pseudo-tags, which are settings and not
    // file content, above that.
    if (!field || tag > 0xFFFF || tag == kInteroperabilityTag) continue;
    const int type = TIFFFieldDataType(field);
    const int size = IsByteType(type) ? 1 : TIFFFieldSetGetSize(field);
    if (!IsExifType(type) || size <= 0) continue;
    void* data = nullptr;
    std::uint32_t count = 0;
    alignas(8) unsigned char scalar[8] = {};  // room for a pointer too
    bool got = false;
    // How TIFFGetField must be called depends on the field's definition: count and pointer, a
    // string, a pointer to a fixed array, or the value itself. A wrong shape would make libtiff
    // write through mismatched arguments.
    if (TIFFFieldPassCount(field)) {
      if (TIFFFieldSetGetCountSize(field) == 4) {
        got = TIFFGetField(tif, tag, &count, &data) == 1;
      } else {
        // libtiff writes the count through the pointer at the width the field declares, so a
        // 16-bit count needs a 16-bit variable.
        std::uint16_t count16 = 0;
        got = TIFFGetField(tif, tag, &count16, &data) == 1;
        count = count16;
      }
    } else if (type == TIFF_ASCII) {
      char* text = nullptr;
      got = TIFFGetField(tif, tag, &text) == 1 && text;
      data = text;
      // The terminator is counted because Exif's ASCII counts include it.
      count = got ? std::uint32_t(std::strlen(text) + 1) : 0;
    } else if (TIFFFieldReadCount(field) > 1) {
      got = TIFFGetField(tif, tag, &data) == 1;
      count = std::uint32_t(TIFFFieldReadCount(field));
    } else if (TIFFFieldReadCount(field) == 1) {
      got = TIFFGetField(tif, tag, scalar) == 1;
      data = scalar;
      count = 1;
    }
    if (!got || !data || count == 0) continue;
    ExifValue v;
    v.tag = std::uint16_t(tag);
    v.type = std::uint16_t(type);
    // Also true for LONG fields, but harmless there: the flag is read just where AddEntry makes
    // fractions.
    v.floatPrecision = size == 4;
    // The data still belongs to libtiff and goes away with the directory, so it is copied into v
    // here.
    const auto* p = static_cast<const unsigned char*>(data);
    bool fits = true;
    if (IsByteType(type)) {
      v.bytes.assign(reinterpret_cast<const char*>(p), count);
    } else {
      v.numbers.resize(count);
      for (std::uint32_t k = 0; k < count && fits; ++k)
        fits = StoredNumber(p + std::size_t(k) * size, type, size, v.numbers[k]);
    }
    if (fits) values.push_back(std::move(v));
  }
  return values;
}

// Sets one tag in the directory being made, as libtiff defines it, or as
// the value's own type for a tag it does not know. Answers whether it did.
bool SetValue(TIFF* tif, const ExifValue& v) {
  const TIFFField* field = TIFFFindField(tif, v.tag, TIFF_ANY);
  if (!field) {
    // libtiff keeps the name's pointer.
    static char name[] = "Exif tag";
    // Registers the unknown tag as a variable-length field with a 32-bit count, so it takes the
    // count-and-pointer path below.
    const TIFFFieldInfo info{v.tag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFFDataType(v.type), FIELD_CUSTOM, 1, 1, name};
    if (TIFFMergeFieldInfo(tif, &info, 1) != 0 || !(field = TIFFFindField(tif, v.tag, TIFF_ANY))) return false;
  }
  const int type = TIFFFieldDataType(field);
  const std::uint32_t count = v.Count();
  // Raw bytes and numbers live in different containers of ExifValue, so a value cannot cross
  // between the two kinds.
  if (IsByteType(type) != IsByteType(v.type) || count == 0) return false;
  const int size = IsByteType(type) ? 1 : TIFFFieldSetGetSize(field);
  if (size != 1 && size != 2 && size != 4 && size != 8) return false;
  std::vector<unsigned char> stored(std::size_t(count) * size);
  if (IsByteType(type)) {
    std::memcpy(stored.data(), v.bytes.data(), count);
  } else {
    // A fraction would be cut off in an integer field. The other way is allowed: a SHORT may go
    // into a RATIONAL field.
    if (IsIntegerType(type) && !IsIntegerType(v.type)) return false;
    const auto [low, high] = IntegerRange(type);
    for (std::uint32_t k = 0; k < count; ++k) {
      const double n = v.numbers[k];
      // Refuses instead of wrapping: a LONG of 70000 in a SHORT field would otherwise be stored as
      // 4464.
      if (IsIntegerType(type) && (n < low || n > high)) return false;
      StoreNumber(n, type, size, stored.data() + std::size_t(k) * size);
    }
  }
  if (type == TIFF_ASCII && !TIFFFieldPassCount(field)) {
    const std::string text(v.bytes.c_str());  // up to its first zero byte
    return TIFFSetField(tif, v.tag, text.c_str()) == 1;
  }
  if (TIFFFieldPassCount(field)) {
    // A field with a 16-bit count cannot describe more than 65535 values.
    if (TIFFFieldSetGetCountSize(field) != 4 && count > 0xFFFF) return false;
    return TIFFSetField(tif, v.tag, count, stored.data()) == 1;
  }
  const int writeCount = TIFFFieldWriteCount(field);
  // A fixed-length field gets no count, so libtiff reads as many elements as its definition says.
  // Two values for a field of three would be read past the end of the buffer.
  if (writeCount > 1) return std::uint32_t(writeCount) == count && TIFFSetField(tif, v.tag, stored.data()) == 1;
  if (writeCount != 1 || count != 1) return false;
  // A single value goes as C passes it to a variadic function.
  if (IsByteType(type)) return TIFFSetField(tif, v.tag, int(stored[0])) == 1;
  if (type == TIFF_SHORT || type == TIFF_SSHORT) return TIFFSetField(tif, v.tag, int(v.numbers[0])) == 1;
  if (type == TIFF_LONG) return TIFFSetField(tif, v.tag, std::uint32_t(v.numbers[0])) == 1;
  if (type == TIFF_SLONG) return TIFFSetField(tif, v.tag, std::int32_t(v.numbers[0])) == 1;
  // C promotes a float to double in a variadic call, so this serves fields held at either
  // precision.
  return TIFFSetField(tif, v.tag, v.numbers[0]) == 1;
}

// Writes one custom directory of the values; answers its offset, 0 if none.
std::uint64_t WriteDirectory(TIFF* tif, int (*create)(TIFF*), const std::vector<ExifValue>& values, bool& switched,
                             bool& failed) {
  // Nothing to write leaves `tif` and `switched` as they were.
  if (values.empty()) return 0;
  // libtiff 4.5 leaks the values of a directory just written unless they are
  // freed before the next one is begun.
  TIFFFreeDirectory(tif);
  if (create(tif) != 0) return 0;
  // Set even if no value is accepted below, since `tif` has already left the image directory and
  // the caller must go back.
  switched = true;
  bool any = false;
  // SetValue stands first so that it runs for each value; with `any` in front, the loop would stop
  // setting tags after the first success.
  for (const ExifValue& v : values) any = SetValue(tif, v) || any;
  std::uint64_t offset = 0;
  if (!any) return 0;
  // A failure sticks: if the Exif directory could not be written, the GPS directory is not written
  // either and its offset stays 0.
  failed = failed || !TIFFWriteCustomDirectory(tif, &offset);
  return failed ? 0 : offset;
}

// The block libexif makes of its data, without the "Exif\0\0" JPEG puts
// before it.
std::vector<std::uint8_t> SavedBlock(ExifData* d, ExifMem* mem) {
  unsigned char* saved = nullptr;
  unsigned int size = 0;
  exif_data_save_data(d, &saved, &size);
  std::vector<std::uint8_t> block;
  constexpr unsigned int kExifHeader = 6;
  // The block's offsets count from the byte after this header, so cutting it off leaves them
  // valid. A result no longer than the header gives an empty block.
  if (saved && size > kExifHeader) block.assign(saved + kExifHeader, saved + size);
  exif_mem_free(mem, saved);
  return block;
}

// libexif's reading of a block, which starts without "Exif\0\0".
void LoadBlock(ExifData* d, Bytes block) {
  // Keeps the size, with 6 bytes added, within the unsigned int libexif takes. A larger block is
  // not loaded, which leaves d without entries.
  if (block.size() > std::numeric_limits<unsigned int>::max() - 6) return;
  std::vector<unsigned char> withHeader = {'E', 'x', 'i', 'f', 0, 0};
  withHeader.insert(withHeader.end(), block.begin(), block.end());
  exif_data_load_data(d, withHeader.data(), static_cast<unsigned int>(withHeader.size()));
}

// Cuts at the first zero byte, so the terminator is not part of the result. Another type gives an
// empty string, which SetTiffMetadata treats as no tag.
std::string AsciiOf(const ExifValue& v) { return v.type == TIFF_ASCII ? std::string(v.bytes.c_str()) : ""; }

}  // namespace

std::vector<std::uint8_t> ReadTiffExif(TIFF* tif) {
  std::vector<ExifValue> first, exif, gps;
  // Make and Model belong to the image directory, so they are read before the calls below replace
  // it.
  for (const std::uint16_t tag : {kMakeTag, kModelTag}) {
    char* text = nullptr;
    if (!TIFFGetField(tif, tag, &text) || !text || !*text) continue;
    ExifValue v;
    v.tag = tag;
    v.type = TIFF_ASCII;
    v.bytes.assign(text, std::strlen(text) + 1);
    first.push_back(std::move(v));
  }
  // Both offsets are fetched before either directory is read: once the Exif directory is loaded,
  // the image's GPS pointer can no longer be looked up. An absent tag leaves its offset 0.
  std::uint64_t exifOffset = 0, gpsOffset = 0;
  TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifOffset);
  TIFFGetField(tif, TIFFTAG_GPSIFD, &gpsOffset);
  if (exifOffset && TIFFReadEXIFDirectory(tif, exifOffset)) exif = DirectoryValues(tif);
  if (gpsOffset && TIFFReadGPSDirectory(tif, gpsOffset)) gps = DirectoryValues(tif);
  if (first.empty() && exif.empty() && gps.empty()) return {};

  const std::unique_ptr<ExifMem, ExifMemFree> mem(exif_mem_new_default());
  if (!mem) return {};
  const std::unique_ptr<ExifData, ExifDataFree> d(NewExifData(mem.get()));
  if (!d) return {};
  exif_data_set_byte_order(d.get(), EXIF_BYTE_ORDER_INTEL);
  for (const auto& [ifd, values] : {std::pair{EXIF_IFD_0, &first}, {EXIF_IFD_EXIF, &exif}, {EXIF_IFD_GPS, &gps}}) {
    // The result is not checked: a tag that cannot be added is left out and the rest of the block
    // is still made.
    for (const ExifValue& v : *values) AddEntry(d.get(), mem.get(), ifd, v);
  }
  return SavedBlock(d.get(), mem.get());
}

TiffExifTags WriteTiffExif(TIFF* tif, Bytes block) {
  TiffExifTags tags;
  if (block.empty()) return tags;
  const std::unique_ptr<ExifMem, ExifMemFree> mem(exif_mem_new_default());
  if (!mem) return tags;
  const std::unique_ptr<ExifData, ExifDataFree> d(NewExifData(mem.get()));
  if (!d) return tags;
  LoadBlock(d.get(), block);
  // Read after loading, because the block's header sets the order its entries are decoded in.
  const ExifByteOrder order = exif_data_get_byte_order(d.get());
  std::vector<ExifValue> exif, gps;
  // The null list marks the first directory, whose entries are not copied; three of its tags are
  // picked out for the caller to set in the image directory.
  for (const auto& [ifd, values] : {std::pair{EXIF_IFD_EXIF, &exif}, {EXIF_IFD_GPS, &gps}, {EXIF_IFD_0, nullptr}}) {
    const ExifContent* content = d->ifd[ifd];
    for (unsigned int i = 0; content && i < content->count; ++i) {
      ExifValue v;
      if (!content->entries[i] || !FromEntry(*content->entries[i], order, v)) continue;
      if (values) {
        values->push_back(std::move(v));
      } else if (v.tag == kMakeTag) {
        tags.make = AsciiOf(v);
      } else if (v.tag == kModelTag) {
        tags.model = AsciiOf(v);
      } else if (v.tag == kOrientationTag && v.type == TIFF_SHORT && v.Count() == 1 && v.numbers[0] >= 1 &&
                 v.numbers[0] <= 8) {
        tags.orientation = std::uint16_t(v.numbers[0]);
      }
    }
  }
  bool switched = false;
  tags.exifOffset = WriteDirectory(tif, TIFFCreateEXIFDirectory, exif, switched, tags.failed);
  tags.gpsOffset = WriteDirectory(tif, TIFFCreateGPSDirectory, gps, switched, tags.failed);
  // Back to an image directory (freeing the last one's values, as above).
  if (switched) {
    TIFFFreeDirectory(tif);
    TIFFCreateDirectory(tif);
  }
  return tags;
}

// Answers 1, the upright orientation, for an empty or unreadable block and for a tag that is
// absent, malformed or outside 1 to 8.
std::uint16_t ExifOrientation(Bytes block) {
  if (block.empty()) return 1;
  const std::unique_ptr<ExifMem, ExifMemFree> mem(exif_mem_new_default());
  if (!mem) return 1;
  const std::unique_ptr<ExifData, ExifDataFree> d(NewExifData(mem.get()));
  if (!d) return 1;
  LoadBlock(d.get(), block);
  const ExifEntry* entry = exif_content_get_entry(d->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  // The type and count are checked before the data is read as one 16-bit value.
  if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components != 1) return 1;
  const ExifShort value = exif_get_short(entry->data, exif_data_get_byte_order(d.get()));
  return value >= 1 && value <= 8 ? value : 1;
}

// Returns the block with its Orientation replaced; an empty block yields a new one holding that
// tag. nullopt means that a block with content could not be read or the tag could not be added.
// The orientation is written as given, without a range check.
std::optional<std::vector<std::uint8_t>> ExifWithOrientation(Bytes block, std::uint16_t orientation) {
  const std::unique_ptr<ExifMem, ExifMemFree> mem(exif_mem_new_default());
  if (!mem) return std::nullopt;
  const std::unique_ptr<ExifData, ExifDataFree> d(NewExifData(mem.get()));
  if (!d) return std::nullopt;
  // This order serves a new block; loading an existing one switches to that block's own.
  exif_data_set_byte_order(d.get(), EXIF_BYTE_ORDER_INTEL);
  if (!block.empty()) {
    LoadBlock(d.get(), block);
    // exif_data_load_data reports no error, so a block that leaves all directories empty is taken
    // as unreadable.
    bool any = false;
    for (const ExifContent* content : d->ifd) any = any || (content && content->count > 0);
    if (!any) return std::nullopt;
  }
  ExifContent* first = d->ifd[EXIF_IFD_0];
  // The old entry goes first, so the new value does not compete with it in the same directory.
  if (ExifEntry* old = exif_content_get_entry(first, EXIF_TAG_ORIENTATION)) exif_content_remove_entry(first, old);
  ExifValue v;
  v.tag = kOrientationTag;
  v.type = TIFF_SHORT;
  v.numbers = {double(orientation)};
  if (!AddEntry(d.get(), mem.get(), EXIF_IFD_0, v)) return std::nullopt;
  return SavedBlock(d.get(), mem.get());
}

}  // namespace orvel
