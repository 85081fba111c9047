// Seeded random runs: areas (empty and inverted ones included), depths,
// modes, plane counts, colours, styles, recorded parameters, abort points
// and injected failures, through all selectors in host order and in odd
// orders. Every case must leave no guard touched, no buffer locked or held,
// only result codes the module can give, and, wherever a run completed, the
// reference model's output. ORVEL_ROBUSTNESS_CASES sets the case count. The
// fuzzing harness runs the same cases drawn from its inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "robustness_case.h"
#include "run_helpers.h"

namespace render_test {
namespace {

std::int32_t CaseCount() {
  if (const char* text = std::getenv("ORVEL_ROBUSTNESS_CASES")) return std::max(1, std::atoi(text));
#if defined(_WIN32)
  return 1000;  // wine runs the tests serially
#elif defined(__SANITIZE_ADDRESS__)
  return 1500;
#else
  return 3000;
#endif
}

class SeededChoices : public Choices {
 public:
  explicit SeededChoices(std::uint32_t seed) : rng_(seed) {}
  std::int32_t IntIn(std::int32_t low, std::int32_t high) override {
    return std::uniform_int_distribution<std::int32_t>(low, high)(rng_);
  }
  bool Chance(double p) override { return std::bernoulli_distribution(p)(rng_); }
  std::uint32_t Bits() override { return std::uint32_t(rng_()); }

 private:
  std::mt19937 rng_;
};

TEST(Robustness, RandomRunsKeepTheHostIntact) {
  const std::int32_t cases = CaseCount();
  std::int32_t completed = 0;
  for (std::int32_t i = 0; i < cases; ++i) {
    SeededChoices choices(0x0A5E1u + std::uint32_t(i));
    const RobustnessCase c = DrawCase(choices);
    bool complete = false;
    const std::string problem = RunCase(LoadedModule(), c, complete);
    ASSERT_EQ(problem, "") << "case " << i << ": " << c.Describe();
    completed += complete;
  }
  EXPECT_GT(completed, cases / 4);
}

}  // namespace
}  // namespace render_test
