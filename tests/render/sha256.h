// SHA-256 of a byte string, for the tests' table of pictures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace render_test {

class Sha256 {
 public:
  Sha256();
  void Add(const void* data, std::size_t size);
  // The digest of everything added; the object is spent afterwards.
  std::array<std::uint8_t, 32> Finish();

 private:
  void Block(const std::uint8_t* block);
  std::uint32_t state_[8];
  std::uint8_t pending_[64];
  std::size_t pendingSize_ = 0;
  std::uint64_t totalBytes_ = 0;
};

std::string Hex(const std::array<std::uint8_t, 32>& digest);
std::string Sha256Hex(const void* data, std::size_t size);

}  // namespace render_test
