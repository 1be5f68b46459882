// The long CRL the store and chain benchmarks time: one authority's,
// listing `entries` serial numbers from 0x7000000000000000 up, which no
// certificate of the test PKI has; current from a day ago for 30 days.
#pragma once

#include "tests/support/test_pki.h"

namespace varnock::bench {

testing::Bytes LongCrl(const testing::TestAuthority& authority, long entries);

}  // namespace varnock::bench
