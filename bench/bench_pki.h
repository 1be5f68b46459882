// The certificates and the long CRL that the store and chain benchmarks
// time.
#pragma once

#include "tests/support/test_pki.h"

namespace varnock::bench {

// "Bench Root" (ten years) and the "Bench CA" it issued (about three),
// both valid from a day ago.
struct BenchAuthorities {
  testing::TestAuthority root;
  testing::TestAuthority authority;
};
BenchAuthorities MakeBenchAuthorities();

// One authority's CRL listing `entries` serial numbers from
// 0x7000000000000000 up, which no certificate of the test PKI has; current
// from a day ago for 30 days.
testing::Bytes LongCrl(const testing::TestAuthority& authority, long entries);

}  // namespace varnock::bench
