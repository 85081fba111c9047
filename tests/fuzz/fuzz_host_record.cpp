// The module as the host drives it, with every choice of a robustness case
// (document, area, depth, mode, colours, recorded parameters, faults,
// selector order) taken from the input instead of a generator.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_check.h"
#include "robustness_case.h"

namespace {

// Choices read from the input's bytes; past its end every choice is the
// smallest one and every chance false.
class ByteChoices : public render_test::Choices {
 public:
  ByteChoices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::int32_t IntIn(std::int32_t low, std::int32_t high) override {
    const std::uint64_t span = std::uint64_t(std::int64_t(high) - low) + 1;
    std::uint64_t v = 0;
    for (std::uint64_t reach = 1; reach < span && at_ < size_; reach <<= 8) v = v << 8 | data_[at_++];
    return std::int32_t(low + std::int64_t(v % span));
  }
  bool Chance(double p) override { return at_ < size_ && data_[at_++] < p * 256.0; }
  std::uint32_t Bits() override {
    std::uint32_t v = 0;
    for (int i = 0; i < 4 && at_ < size_; ++i) v = v << 8 | data_[at_++];
    return v;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

const host::Module& Loaded() {
  static host::Module module;
  static const std::string problem = host::LoadModule(host::DefaultModulePath(), module).reason;
  fuzz::Check(problem.empty(), "cannot load the module: " + problem);
  return module;
}

// Documents of at most this many pixels (the field is 128 x 128 or more
// whatever the area): a run costs well under a millisecond, and an area can
// still be wider or taller than a tile.
constexpr std::int32_t kMaxPixels = 128 * 128;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteChoices choices(data, size);
  const render_test::RobustnessCase c = render_test::DrawCase(choices, kMaxPixels);
  bool completed = false;
  const std::string problem = render_test::RunCase(Loaded(), c, completed);
  fuzz::Check(problem.empty(), c.Describe() + ": " + problem);
  return 0;
}
