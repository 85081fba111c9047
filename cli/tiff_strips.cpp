/*
 * Compresses a picture's strips on several threads and copies the results into one TIFF. Each
 * strip is first written as the only strip of a small TIFF in memory, because a libtiff handle
 * cannot be shared between threads. The coded bytes are then found through that TIFF's offset and
 * size and put into the real file raw. RunBands drives both steps, and a slot carries a strip's
 * buffers and error from coding to writing.
 */
#include "tiff_strips.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

#include "band_pool.h"

namespace orvel {

namespace {

// A growing file in memory for one strip's TIFF.
struct MemoryFile {
  std::vector<std::uint8_t> bytes;
  std::uint64_t at = 0;
};

// These TIFFs are only written, so there is never anything to read back.
tmsize_t MemoryRead(thandle_t, void*, tmsize_t) { return 0; }

// Grows the file to the end of the write; a gap left by a seek past the end is filled with zeros.
tmsize_t MemoryWrite(thandle_t handle, void* data, tmsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  const std::uint64_t end = file->at + std::uint64_t(size);
  if (end > file->bytes.size()) file->bytes.resize(std::size_t(end));
  std::memcpy(file->bytes.data() + file->at, data, std::size_t(size));
  file->at = end;
  return size;
}

toff_t MemorySeek(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  const std::uint64_t base = whence == SEEK_CUR ? file->at : whence == SEEK_END ? file->bytes.size() : 0;
  file->at = base + offset;
  return file->at;
}

int MemoryClose(thandle_t) { return 0; }
toff_t MemorySize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }
// 0 says that the file cannot be mapped, as its bytes may move while it grows.
int MemoryMap(thandle_t, void**, toff_t*) { return 0; }
void MemoryUnmap(thandle_t, void*, toff_t) {}

// Stores the message in the slot's string. Returning 1 marks it as handled, so libtiff does not
// pass it to the process-wide handler as well.
int KeepError(TIFF*, void* message, const char* module, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  *static_cast<std::string*>(message) = module && *module ? std::string(module) + ": " + text : std::string(text);
  return 1;
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// What one strip needs while it is coded, reused for later strips to save allocations. The options
// hold the address of `error`, so a slot must not move once it has been used.
struct Slot {
  std::vector<std::uint8_t> rows;  // the strip before coding
  MemoryFile file;
  std::uint64_t offset = 0, size = 0;  // of the coded strip in `file`
  std::string error;                   // libtiff's last word on this slot's TIFF
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options;
};

std::string EncodeStrip(const TiffStripCoding& coding, std::int32_t top, std::int32_t rows, const FillStrip& fill,
                        Slot& slot) {
  const std::size_t rowBytes =
      std::size_t(coding.width) * coding.samplesPerPixel * std::size_t(coding.bitsPerSample / 8);
  slot.rows.resize(rowBytes * std::size_t(rows));
  fill(top, rows, slot.rows.data());
  if (!slot.options) {
    slot.options.reset(TIFFOpenOptionsAlloc());
    if (!slot.options) return "out of memory";
    TIFFOpenOptionsSetErrorHandlerExtR(slot.options.get(), KeepError, &slot.error);
    TIFFOpenOptionsSetWarningHandlerExtR(slot.options.get(), IgnoreWarning, nullptr);
  }
  // Clearing keeps the memory but drops the previous strip's bytes, position and message.
  slot.file.bytes.clear();
  slot.file.at = 0;
  slot.error.clear();
  TIFF* t = TIFFClientOpenExt("strip", "w", &slot.file, MemoryRead, MemoryWrite, MemorySeek, MemoryClose, MemorySize,
                              MemoryMap, MemoryUnmap, slot.options.get());
  if (!t) return slot.error.empty() ? "cannot code a strip" : slot.error;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, coding.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(rows));
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::uint32_t(rows));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, coding.bitsPerSample);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, coding.samplesPerPixel);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, coding.sampleFormat);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, std::uint16_t(PLANARCONFIG_CONTIG));
  // Serves for any picture here: the real interpretation stands in the output's directory, and
  // these codecs do not look at it.
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, std::uint16_t(PHOTOMETRIC_MINISBLACK));
  TIFFSetField(t, TIFFTAG_COMPRESSION, coding.compression);
  if (coding.predictor != PREDICTOR_NONE) TIFFSetField(t, TIFFTAG_PREDICTOR, coding.predictor);
  std::string problem;
  std::uint64_t* offsets = nullptr;
  std::uint64_t* sizes = nullptr;
  // The arrays belong to the handle, so their values are copied out before the cleanup. The range
  // is checked against the bytes written, since the raw copy will rely on it.
  if (TIFFWriteEncodedStrip(t, 0, slot.rows.data(), tmsize_t(slot.rows.size())) < 0 ||
      !TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets) || !TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &sizes) ||
      !offsets || !sizes || offsets[0] + sizes[0] > slot.file.bytes.size()) {
    problem = slot.error.empty() ? "cannot code a strip" : slot.error;
  } else {
    slot.offset = offsets[0];
    slot.size = sizes[0];
  }
  // Frees the TIFF without writing its directory: only the strip was wanted.
  TIFFCleanup(t);
  return problem;
}

}  // namespace

// Rows of 3000 bytes give 262144 / 3000 = 87 rows compressed, or 349 uncompressed. A row larger
// than the target still gets a strip of its own, and a low picture is a single strip. `rowBytes`
// must not be 0.
std::int32_t TiffStripRows(std::size_t rowBytes, std::int32_t height, bool compressed) {
  const std::size_t stripBytes = std::size_t(1) << (compressed ? 18 : 20);
  return std::int32_t(std::clamp<std::size_t>(stripBytes / rowBytes, 1, std::size_t(std::max(height, 1))));
}

std::string WriteCompressedStrips(TIFF* out, const TiffStripCoding& coding, std::int32_t height, std::int32_t stripRows,
                                  const FillStrip& fill, std::int32_t threads,
                                  const std::function<bool()>& shouldStop) {
  BandWork work;
  // Rounded up: 1000 rows in strips of 87 make 12 strips, the last with 43 rows.
  work.bands = (height + stripRows - 1) / stripRows;
  work.threads = threads;
  work.shouldStop = shouldStop;
  // Sized once and never resized, which keeps the addresses held by the slots' options valid.
  std::vector<Slot> slots(std::size_t(SlotCount(work)));
  work.encode = [&](std::int32_t strip, std::int32_t slot) {
    const std::int32_t top = strip * stripRows;
    return EncodeStrip(coding, top, std::min(stripRows, height - top), fill, slots[std::size_t(slot)]);
  };
  work.emit = [&](std::int32_t strip, std::int32_t index) -> std::string {
    Slot& slot = slots[std::size_t(index)];
    // Writes the bytes as they are, without coding them again. They still lie in the slot, so it
    // may take another strip only after this returns.
    if (TIFFWriteRawStrip(out, std::uint32_t(strip), slot.file.bytes.data() + slot.offset, tmsize_t(slot.size)) < 0) {
      return "write error";
    }
    return "";
  };
  return RunBands(work);
}

}  // namespace orvel
