// The yardstick bench/compare holds deflate TIFF against: a file's bytes cut
// into parts of a TIFF strip's size, each coded by libdeflate as one zlib
// stream on all the threads asked for, written in order. What a deflate TIFF
// costs beyond it is the picture's run, the predictor and the file.
//   deflate_limit LEVEL THREADS IN OUT
#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: deflate_limit LEVEL THREADS IN OUT\n");
    return 2;
  }
  const int level = std::atoi(argv[1]), threads = std::atoi(argv[2]);
  std::ifstream in(argv[3], std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr std::size_t kPart = std::size_t(1) << 17;  // a compressed strip's bytes
  const std::size_t parts = (bytes.size() + kPart - 1) / kPart;
  std::vector<std::vector<unsigned char>> coded(parts);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < std::max(threads, 1); ++t) {
    workers.emplace_back([&] {
      libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
      if (!compressor) {
        failed = true;
        return;
      }
      for (std::size_t i; (i = next++) < parts;) {
        const std::size_t size = std::min(kPart, bytes.size() - i * kPart);
        coded[i].resize(libdeflate_zlib_compress_bound(compressor, size));
        coded[i].resize(
            libdeflate_zlib_compress(compressor, bytes.data() + i * kPart, size, coded[i].data(), coded[i].size()));
      }
      libdeflate_free_compressor(compressor);
    });
  }
  for (std::thread& worker : workers) worker.join();
  std::FILE* out = std::fopen(argv[4], "wb");
  if (failed || !out) return 1;
  for (const auto& part : coded) std::fwrite(part.data(), 1, part.size(), out);
  return std::fclose(out) == 0 ? 0 : 1;
}
