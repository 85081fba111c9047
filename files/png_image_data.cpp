#include "files/png_image_data.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "files/band_pool.h"
#include "files/interleave.h"

namespace orvel {

namespace {

// A band of about this many filtered bytes takes a fraction of a millisecond
// to deflate: enough bands to spread a large picture over many threads, few
// enough that their ends cost nothing (five bytes each).
constexpr std::size_t kBandBytes = std::size_t(1) << 18;
// Each band's compressor is primed with the bytes before it, as one
// compressor running through the whole stream would have them in its window;
// run-length matching only ever looks one byte back.
std::size_t PrimingBytes(int level) { return level == 0 ? 0 : level == 1 ? 1 : std::size_t(1) << 15; }
constexpr std::uint8_t kFilterUp = 2;

// Noise changes slowly from row to row: the Up filter leaves small values,
// and trying the other filters on every row costs more than it gains. What is
// left after it is mostly runs of equal bytes. Run-length matching finds them
// faster than zlib's general search, and on cloud textures even compresses
// better than its level 1 (4096 x 4096 grey: 4.1 MB against 4.6). Above level
// 1, zlib's strategy for filtered data, as libpng takes for filtered rows.
int Strategy(int level) { return level == 0 ? Z_DEFAULT_STRATEGY : level == 1 ? Z_RLE : Z_FILTERED; }

// The two bytes zlib starts a stream with for these settings (a 32 KB window).
void StreamHeader(int level, std::uint8_t out[2]) {
  const int strategy = Strategy(level);
  const unsigned levelFlags = strategy >= Z_HUFFMAN_ONLY || level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned header = (0x78u << 8) | (levelFlags << 6);
  header += 31 - header % 31;
  out[0] = std::uint8_t(header >> 8);
  out[1] = std::uint8_t(header);
}

void PutBigEndian32(std::uint32_t v, std::uint8_t* out) {
  out[0] = std::uint8_t(v >> 24);
  out[1] = std::uint8_t(v >> 16);
  out[2] = std::uint8_t(v >> 8);
  out[3] = std::uint8_t(v);
}

// What a thread needs while it encodes a band; it keeps it for the next
// bands and pictures.
struct Worker {
  bool zlibReady = false;
  int level = 0;  // the stream's
  z_stream zlib{};
  std::vector<std::uint8_t> rows[2];  // converted file rows, when the planes need interleaving
  std::vector<std::uint8_t> filtered;
  std::vector<std::uint8_t> deflated;  // room for the longest the band may come out
  ~Worker() {
    if (zlibReady) deflateEnd(&zlib);
  }
};

Worker& ThreadsWorker() {
  thread_local Worker worker;
  return worker;
}

// The thread's stream for `level`, made on first use, reset for a new band.
bool ReadyStream(Worker& worker, int level) {
  if (worker.zlibReady && worker.level != level) {
    deflateEnd(&worker.zlib);
    worker.zlib = z_stream{};
    worker.zlibReady = false;
  }
  if (worker.zlibReady) return deflateReset(&worker.zlib) == Z_OK;
  // Raw deflate: the stream's header and checksum are written once, around all bands.
  if (deflateInit2(&worker.zlib, level, Z_DEFLATED, -15, 8, Strategy(level)) != Z_OK) return false;
  worker.zlibReady = true;
  worker.level = level;
  return true;
}

// An encoded band until it is written.
struct Slot {
  std::vector<std::uint8_t> deflated;  // a chunk's data; its first bytes are the zlib header in band 0
  std::size_t ownBytes = 0;            // the band's filtered bytes
  uLong adler = 1;
  uLong crc = 0;
};

struct Encoder {
  const Picture& picture;
  int level = 1;
  std::int32_t channels = 1, bytes = 1;
  std::size_t rowBytes = 0;  // file row, without its filter byte
  std::int32_t bandRows = 1;
  std::int32_t bands = 1;
  std::vector<Slot> slots;
};

// The file's bytes of row y: the document's own row for one 8-bit plane,
// else interleaved and big-endian in `buffer`.
const std::uint8_t* FileRow(const Encoder& e, std::int32_t y, std::vector<std::uint8_t>& buffer) {
  const host::Document& d = e.picture.document;
  if (e.channels == 1 && e.bytes == 1) return d.Row(0, y);
  buffer.resize(e.rowBytes);
  std::uint8_t* out = buffer.data();
  const std::uint8_t* planes[4];  // PNG: grey or RGB, and one alpha
  for (std::int32_t c = 0; c < e.channels; ++c) planes[c] = d.Row(c, y);
  InterleaveRow(planes, e.channels, d.width, RowCoding{e.bytes, 0, true}, out);
  return out;
}

// The Up filter: each byte less the one above it. In blocks the compiler
// makes vector steps of, as it cannot tell that the rows do not overlap.
void UpRow(std::uint8_t* out, const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes) {
  constexpr std::size_t kBlock = 64;
  std::size_t i = 0;
  for (; i + kBlock <= bytes; i += kBlock) {
    std::uint8_t block[kBlock], before[kBlock];
    std::memcpy(block, row + i, kBlock);
    std::memcpy(before, above + i, kBlock);
    for (std::size_t k = 0; k < kBlock; ++k) block[k] = std::uint8_t(block[k] - before[k]);
    std::memcpy(out + i, block, kBlock);
  }
  for (; i < bytes; ++i) out[i] = std::uint8_t(row[i] - above[i]);
}

// Filters rows first..end-1 into worker.filtered, each with its filter byte.
void FilterRows(const Encoder& e, Worker& worker, std::int32_t first, std::int32_t end) {
  const std::size_t stride = e.rowBytes + 1;
  worker.filtered.resize(stride * std::size_t(end - first));
  std::uint8_t* out = worker.filtered.data();
  if (e.level == 0) {
    for (std::int32_t y = first; y < end; ++y, out += stride) {
      out[0] = 0;
      std::memcpy(out + 1, FileRow(e, y, worker.rows[0]), e.rowBytes);
    }
    return;
  }
  // Up: each byte less the one above it; the first row has zeros above.
  const std::uint8_t* above = first > 0 ? FileRow(e, first - 1, worker.rows[1]) : nullptr;
  for (std::int32_t y = first; y < end; ++y, out += stride) {
    const std::uint8_t* row = FileRow(e, y, worker.rows[(y - first) & 1]);
    out[0] = kFilterUp;
    std::uint8_t* o = out + 1;
    if (above) {
      UpRow(o, row, above, e.rowBytes);
    } else {
      std::memcpy(o, row, e.rowBytes);
    }
    above = row;
  }
}

host::Problem EncodeBand(Encoder& e, std::int32_t band, Worker& worker, Slot& slot) {
  const std::int32_t top = band * e.bandRows;
  const std::int32_t end = std::min(top + e.bandRows, e.picture.document.height);
  const std::size_t stride = e.rowBytes + 1;
  const std::size_t priming = PrimingBytes(e.level);
  const std::int32_t primingRows = std::min<std::int32_t>(top, std::int32_t((priming + stride - 1) / stride));
  FilterRows(e, worker, top - primingRows, end);
  const std::size_t primingBytes = std::size_t(primingRows) * stride;
  const std::uint8_t* own = worker.filtered.data() + primingBytes;
  const std::size_t ownBytes = worker.filtered.size() - primingBytes;
  slot.ownBytes = ownBytes;

  if (!ReadyStream(worker, e.level)) return "out of memory";
  z_stream& zlib = worker.zlib;
  if (primingBytes > 0) {
    const std::size_t take = std::min(primingBytes, priming);
    if (deflateSetDictionary(&zlib, own - take, uInt(take)) != Z_OK) return "zlib failed";
  }
  const std::size_t head = band == 0 ? 2 : 0;
  // Room for the bound, the flush's marker and the stream's checksum.
  std::vector<std::uint8_t>& out = worker.deflated;
  out.resize(head + deflateBound(&zlib, uLong(ownBytes)) + 16);
  if (head) StreamHeader(e.level, out.data());
  zlib.next_in = const_cast<Bytef*>(own);
  zlib.avail_in = uInt(ownBytes);
  zlib.next_out = out.data() + head;
  zlib.avail_out = uInt(out.size() - head);
  const bool last = band == e.bands - 1;
  for (;;) {
    const int status = deflate(&zlib, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return "zlib failed";
    // Done when all went in and the flush had room to end.
    if (zlib.avail_in == 0 && zlib.avail_out > 0 && (!last || status == Z_STREAM_END)) break;
    const std::size_t used = out.size() - zlib.avail_out;
    out.resize(out.size() * 2);
    zlib.next_out = out.data() + used;
    zlib.avail_out = uInt(out.size() - used);
  }
  // The worker's buffer stays in its cache; a slot holds just the band's bytes.
  slot.deflated.assign(out.data(), out.data() + (out.size() - zlib.avail_out));
  slot.adler = adler32(adler32(0, nullptr, 0), own, uInt(ownBytes));
  static constexpr std::uint8_t kIdat[4] = {'I', 'D', 'A', 'T'};
  slot.crc = crc32(crc32(crc32(0, nullptr, 0), kIdat, 4), slot.deflated.data(), uInt(slot.deflated.size()));
  return {};
}

bool WriteAll(std::FILE* file, const void* data, std::size_t size) { return std::fwrite(data, 1, size, file) == size; }

}  // namespace

std::int32_t PngBandRows(std::size_t fileRowBytes) {
  return std::int32_t(std::max<std::size_t>(1, kBandBytes / (fileRowBytes + 1)));
}

host::Problem WritePngImageData(std::FILE* file, const Picture& picture, const PngEncoding& encoding) {
  const host::Document& d = picture.document;
  const std::int32_t channels = d.planes, bytes = d.bitsPerSample / 8;
  const std::size_t rowBytes = std::size_t(d.width) * std::size_t(channels) * std::size_t(bytes);
  const std::int32_t bandRows = PngBandRows(rowBytes);
  Encoder e{picture, encoding.level, channels, bytes, rowBytes, bandRows, (d.height + bandRows - 1) / bandRows, {}};

  BandWork work;
  work.bands = e.bands;
  work.threads = encoding.threads;
  work.shouldStop = encoding.shouldStop;
  // A band seldom deflates to more than its filtered bytes.
  work.slotBytes = (rowBytes + 1) * std::size_t(bandRows);
  e.slots.resize(std::size_t(SlotCount(work)));

  uLong adler = adler32(0, nullptr, 0);
  work.encode = [&e](std::int32_t band, std::int32_t slot, std::int32_t) {
    return EncodeBand(e, band, ThreadsWorker(), e.slots[std::size_t(slot)]);
  };
  work.emit = [&](std::int32_t band, std::int32_t index) -> host::Problem {
    Slot& slot = e.slots[std::size_t(index)];
    adler = adler32_combine(adler, slot.adler, z_off_t(slot.ownBytes));
    const bool last = band == e.bands - 1;
    std::uint8_t trailer[4];
    uLong crc = slot.crc;
    if (last) {
      PutBigEndian32(std::uint32_t(adler), trailer);
      crc = crc32(crc, trailer, 4);
    }
    std::uint8_t head[8];
    PutBigEndian32(std::uint32_t(slot.deflated.size() + (last ? 4 : 0)), head);
    constexpr std::uint8_t kIdat[4] = {'I', 'D', 'A', 'T'};
    std::memcpy(head + 4, kIdat, 4);
    std::uint8_t tail[4];
    PutBigEndian32(std::uint32_t(crc), tail);
    if (!WriteAll(file, head, 8) || !WriteAll(file, slot.deflated.data(), slot.deflated.size()) ||
        (last && !WriteAll(file, trailer, 4)) || !WriteAll(file, tail, 4)) {
      return std::strerror(errno);
    }
    return {};
  };
  if (host::Problem problem = RunBands(work)) return problem;
  static constexpr std::uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  if (!WriteAll(file, kEnd, sizeof kEnd)) return std::strerror(errno);
  return {};
}

}  // namespace orvel
