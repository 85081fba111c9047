#include "files/tiff_strips.h"

#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

#include "files/band_pool.h"

namespace orvel {

namespace {

// A growing file in memory for one strip's TIFF.
struct MemoryFile {
  std::vector<std::uint8_t> bytes;
  std::uint64_t at = 0;
};

tmsize_t MemoryRead(thandle_t, void*, tmsize_t) { return 0; }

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
int MemoryMap(thandle_t, void**, toff_t*) { return 0; }
void MemoryUnmap(thandle_t, void*, toff_t) {}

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

struct CompressorFree {
  void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// What a thread needs while it codes a strip; it keeps it for the next
// strips and pictures.
struct Worker {
  int level = 0;                      // the compressor's
  std::vector<std::uint8_t> rows;     // the strip before coding
  std::vector<std::uint8_t> scratch;  // one row, for the floating-point predictor
  std::unique_ptr<libdeflate_compressor, CompressorFree> compressor;
  std::vector<std::uint8_t> deflated;  // room for the longest strip libdeflate may make
  std::string error;                   // libtiff's last word on the worker's TIFF
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options;
};

Worker& ThreadsWorker() {
  thread_local Worker worker;
  return worker;
}

// The thread's compressor for `level`, made on first use.
libdeflate_compressor* Compressor(Worker& worker, int level) {
  if (!worker.compressor || worker.level != level) {
    worker.compressor.reset(libdeflate_alloc_compressor(level));
    worker.level = worker.compressor ? level : 0;
  }
  return worker.compressor.get();
}

// A coded strip until it is written.
struct Slot {
  std::uint8_t* coded = nullptr;
  std::size_t size = 0;
  std::vector<std::uint8_t> deflated;  // coded directly, just its bytes
  MemoryFile file;                     // or a TIFF in memory
};

bool CodedDirectly(const TiffStripCoding& c) {
  if (c.deflateLevel <= 0 || (c.compression != COMPRESSION_ADOBE_DEFLATE && c.compression != COMPRESSION_DEFLATE))
    return false;
  switch (c.predictor) {
    case PREDICTOR_NONE:
      return c.bitsPerSample % 8 == 0;
    case PREDICTOR_HORIZONTAL:
      return c.bitsPerSample == 8 || c.bitsPerSample == 16;
    case PREDICTOR_FLOATINGPOINT:
      return c.bitsPerSample == 32 && c.sampleFormat == SAMPLEFORMAT_IEEEFP;
    default:
      return false;
  }
}

// The horizontal predictor on one row: each sample less the one of the same
// channel before it, modulo its width. From the end, in blocks the compiler
// makes vector steps of: a block and the samples it takes away are read
// before the block is written, and nothing below it is written yet.
template <typename Sample>
void DifferenceRow(std::uint8_t* row, std::size_t samples, std::size_t channels) {
  constexpr std::size_t kBlock = 64 / sizeof(Sample);
  std::size_t i = samples;
  for (; i >= channels + kBlock; i -= kBlock) {
    Sample value[kBlock], before[kBlock];
    std::memcpy(value, row + (i - kBlock) * sizeof(Sample), sizeof value);
    std::memcpy(before, row + (i - kBlock - channels) * sizeof(Sample), sizeof before);
    for (std::size_t k = 0; k < kBlock; ++k) value[k] = Sample(value[k] - before[k]);
    std::memcpy(row + (i - kBlock) * sizeof(Sample), value, sizeof value);
  }
  for (; i-- > channels;) {
    Sample value, before;
    std::memcpy(&value, row + i * sizeof value, sizeof value);
    std::memcpy(&before, row + (i - channels) * sizeof before, sizeof before);
    value = Sample(value - before);
    std::memcpy(row + i * sizeof value, &value, sizeof value);
  }
}

// The floating-point predictor on one row of 4-byte samples: their bytes
// regrouped by significance, the most significant of every sample first, then
// each byte less the one `channels` before it.
void DifferenceFloatRow(std::uint8_t* row, std::size_t samples, std::size_t channels,
                        std::vector<std::uint8_t>& scratch) {
  scratch.assign(row, row + 4 * samples);
  for (std::size_t i = 0; i < samples; ++i) {
    for (std::size_t b = 0; b < 4; ++b) {
      const std::size_t significance = std::endian::native == std::endian::little ? b : 3 - b;
      row[(3 - significance) * samples + i] = scratch[4 * i + b];
    }
  }
  DifferenceRow<std::uint8_t>(row, 4 * samples, channels);
}

// Codes the strip in worker.rows as libtiff would: its predictor row by row,
// then one zlib stream of the whole strip.
host::Problem EncodeDirectly(const TiffStripCoding& coding, std::size_t rowBytes, Worker& worker, Slot& slot) {
  const std::size_t bytes = coding.bitsPerSample / 8;
  const std::size_t samples = rowBytes / bytes;
  std::vector<std::uint8_t>& strip = worker.rows;
  for (std::uint8_t* row = strip.data(); row != strip.data() + strip.size(); row += rowBytes) {
    if (coding.predictor == PREDICTOR_HORIZONTAL && bytes == 1)
      DifferenceRow<std::uint8_t>(row, samples, coding.samplesPerPixel);
    if (coding.predictor == PREDICTOR_HORIZONTAL && bytes == 2)
      DifferenceRow<std::uint16_t>(row, samples, coding.samplesPerPixel);
    if (coding.predictor == PREDICTOR_FLOATINGPOINT)
      DifferenceFloatRow(row, samples, coding.samplesPerPixel, worker.scratch);
  }
  libdeflate_compressor* compressor = Compressor(worker, coding.deflateLevel);
  if (!compressor) return "out of memory";
  // Coded into the worker's buffer, which stays in its cache, then copied:
  // a slot holds no more than the strip's bytes.
  worker.deflated.resize(libdeflate_zlib_compress_bound(compressor, strip.size()));
  const std::size_t size =
      libdeflate_zlib_compress(compressor, strip.data(), strip.size(), worker.deflated.data(), worker.deflated.size());
  if (size == 0) return "cannot code a strip";
  slot.deflated.assign(worker.deflated.data(), worker.deflated.data() + size);
  slot.coded = slot.deflated.data();
  slot.size = size;
  return {};
}

host::Problem EncodeStrip(const TiffStripCoding& coding, std::int32_t top, std::int32_t rows, const FillStrip& fill,
                          Worker& worker, Slot& slot) {
  const std::size_t rowBytes =
      std::size_t(coding.width) * coding.samplesPerPixel * std::size_t(coding.bitsPerSample / 8);
  worker.rows.resize(rowBytes * std::size_t(rows));
  fill(top, rows, worker.rows.data());
  if (CodedDirectly(coding)) return EncodeDirectly(coding, rowBytes, worker, slot);
  if (!worker.options) {
    worker.options.reset(TIFFOpenOptionsAlloc());
    if (!worker.options) return "out of memory";
    TIFFOpenOptionsSetErrorHandlerExtR(worker.options.get(), KeepError, &worker.error);
    TIFFOpenOptionsSetWarningHandlerExtR(worker.options.get(), IgnoreWarning, nullptr);
  }
  slot.file.bytes.clear();
  slot.file.at = 0;
  worker.error.clear();
  TIFF* t = TIFFClientOpenExt("strip", "w", &slot.file, MemoryRead, MemoryWrite, MemorySeek, MemoryClose, MemorySize,
                              MemoryMap, MemoryUnmap, worker.options.get());
  if (!t) return worker.error.empty() ? "cannot code a strip" : worker.error;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, coding.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(rows));
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::uint32_t(rows));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, coding.bitsPerSample);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, coding.samplesPerPixel);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, coding.sampleFormat);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, std::uint16_t(PLANARCONFIG_CONTIG));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, std::uint16_t(PHOTOMETRIC_MINISBLACK));
  TIFFSetField(t, TIFFTAG_COMPRESSION, coding.compression);
  if (coding.predictor != PREDICTOR_NONE) TIFFSetField(t, TIFFTAG_PREDICTOR, coding.predictor);
  std::string problem;
  std::uint64_t* offsets = nullptr;
  std::uint64_t* sizes = nullptr;
  std::uint64_t offset = 0;
  if (TIFFWriteEncodedStrip(t, 0, worker.rows.data(), tmsize_t(worker.rows.size())) < 0 ||
      !TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets) || !TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &sizes) ||
      !offsets || !sizes || offsets[0] + sizes[0] > slot.file.bytes.size()) {
    problem = worker.error.empty() ? "cannot code a strip" : worker.error;
  } else {
    offset = offsets[0];
    slot.size = std::size_t(sizes[0]);
  }
  // Only the strip is wanted; the file may grow while the TIFF is freed.
  TIFFCleanup(t);
  slot.coded = slot.file.bytes.data() + offset;
  return problem;
}

}  // namespace

std::int32_t TiffStripRows(std::size_t rowBytes, std::int32_t height, bool compressed) {
  const std::size_t stripBytes = std::size_t(1) << (compressed ? 17 : 20);
  return std::int32_t(std::clamp<std::size_t>(stripBytes / rowBytes, 1, std::size_t(std::max(height, 1))));
}

host::Problem WriteCompressedStrips(TIFF* out, const TiffStripCoding& coding, std::int32_t height,
                                    std::int32_t stripRows, const FillStrip& fill, std::int32_t threads,
                                    const std::function<bool()>& shouldStop) {
  BandWork work;
  work.bands = (height + stripRows - 1) / stripRows;
  work.threads = threads;
  work.shouldStop = shouldStop;
  // A coded strip is seldom larger than the strip before coding.
  work.slotBytes = std::size_t(coding.width) * coding.samplesPerPixel * std::size_t(coding.bitsPerSample / 8) *
                   std::size_t(stripRows);
  std::vector<Slot> slots(std::size_t(SlotCount(work)));
  work.encode = [&](std::int32_t strip, std::int32_t slot, std::int32_t) {
    const std::int32_t top = strip * stripRows;
    return EncodeStrip(coding, top, std::min(stripRows, height - top), fill, ThreadsWorker(), slots[std::size_t(slot)]);
  };
  work.emit = [&](std::int32_t strip, std::int32_t index) -> host::Problem {
    Slot& slot = slots[std::size_t(index)];
    if (TIFFWriteRawStrip(out, std::uint32_t(strip), slot.coded, tmsize_t(slot.size)) < 0) {
      return "write error";
    }
    return {};
  };
  return RunBands(work);
}

}  // namespace orvel
