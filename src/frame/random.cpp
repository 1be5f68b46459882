// The run-time library's generator: seed = seed * 0x08088405 + 1, and a value
// in a range from the high half of seed * range.
#include "frame/random.h"

#include <time.h>

#include <atomic>

namespace varnock {
namespace {

std::atomic<std::uint32_t> g_seed{0};

}  // namespace

void Seed(std::uint32_t seed) {
  g_seed.store(seed);
}

void Randomize() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const auto nanoseconds = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
                           static_cast<std::uint64_t>(now.tv_nsec);
  Seed(static_cast<std::uint32_t>(nanoseconds));
}

std::uint32_t Random(std::uint32_t range) {
  std::uint32_t seed = g_seed.load();
  std::uint32_t next = 0;
  do {
    next = seed * 0x08088405u + 1u;
  } while (!g_seed.compare_exchange_weak(seed, next));
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(next) * range) >> 32);
}

}  // namespace varnock
