// One file reader over any bytes: it answers a reason or a picture whose
// samples fill its document, within the budget. A picture it accepts is
// written as TIFF (which holds every mode) and, where it can hold it, as PNG,
// and each reads back to the same samples.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "files/image_files.h"
#include "fuzz_check.h"

namespace {

// Small, so that pictures whose headers claim more are refused at the
// budget check before a buffer is sized from them: a run takes a few
// milliseconds at most, and the budget's edge is reached often.
const orvel::MemoryBudget kBudget{std::uint64_t(1) << 20};

std::string Samples(const orvel::Picture& p) {
  const host::Document& d = p.document;
  return std::string(reinterpret_cast<const char*>(d.samples.data()), d.samples.size());
}

void CheckRoundTrip(const orvel::Picture& picture, orvel::FileFormat format) {
  if (!orvel::CheckFormatHolds(format, picture).reason.empty()) return;
  const int fd = memfd_create("fuzz-output", 0);
  fuzz::Check(fd >= 0, "no memory file");
  const int kept = dup(fd);
  const std::string written = orvel::WritePicture(fd, "fuzz-output", format, picture, {}).reason;
  fuzz::Check(written.empty(),
              std::string("cannot write what was read as ") + orvel::FormatName(format) + ": " + written);
  std::vector<std::uint8_t> bytes(std::size_t(lseek(kept, 0, SEEK_END)));
  fuzz::Check(pread(kept, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size()), "cannot read the memory file");
  close(kept);
  orvel::Picture back;
  const std::string reread = orvel::DecodePicture(bytes, back, kBudget).reason;
  fuzz::Check(reread.empty(), std::string("cannot read back the ") + orvel::FormatName(format) + ": " + reread);
  const host::Document &a = picture.document, &b = back.document;
  fuzz::Check(back.mode == picture.mode && back.modePlanes == picture.modePlanes &&
                  back.extras.size() == picture.extras.size() && a.width == b.width && a.height == b.height &&
                  a.planes == b.planes && a.bitsPerSample == b.bitsPerSample,
              std::string("another shape back from ") + orvel::FormatName(format));
  fuzz::Check(Samples(picture) == Samples(back), std::string("other samples back from ") + orvel::FormatName(format));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const orvel::Bytes bytes(data, size);
  orvel::Picture picture;
  const std::string problem = orvel::ORVEL_FUZZ_READER(bytes, picture, kBudget).reason;
  if (!problem.empty()) {
    fuzz::Check(problem.find('\n') == std::string::npos, "a reason of more than one line: " + problem);
    return 0;
  }
  const host::Document& d = picture.document;
  fuzz::Check(d.width >= 1 && d.height >= 1 && d.width <= orvel::kMaxSide && d.height <= orvel::kMaxSide,
              "a picture outside the host's sides");
  fuzz::Check(d.planes >= 1 && d.planes == picture.modePlanes + std::int32_t(picture.extras.size()),
              "planes that do not add up");
  fuzz::Check(d.samples.size() == std::size_t(d.planes) * std::size_t(d.height) * std::size_t(d.rowStride),
              "samples that do not fill the document");
  fuzz::Check(d.samples.size() <= kBudget.bytes, "a picture beyond the budget");
  CheckRoundTrip(picture, orvel::FileFormat::tiff);
  CheckRoundTrip(picture, orvel::FileFormat::png);
  return 0;
}
