// The process-wide pseudo-random generator of the run-time library: a 32-bit
// linear congruential generator. It is seeded while the library loads and
// serves time-stamp nonces and working file names.
#pragma once

#include <cstdint>

namespace varnock {

// Sets the generator's 32-bit seed.
void Seed(std::uint32_t seed);
// Seeds the generator from the low 32 bits of the monotonic clock's
// nanoseconds, standing in for the high-resolution performance counter.
void Randomize();
// The next value in [0, range); 0 when `range` is 0.
std::uint32_t Random(std::uint32_t range);

}  // namespace varnock
