// A sink BIO that hands every octet written to it to a StreamOutput: the
// end of the encoder's and the decoder's BIO chains.
#pragma once

#include "platform/crypt/enveloped_message.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt::internal {

// The output and what became of the blocks handed to it.
struct OutputTarget {
  StreamOutput output;
  // The code the output left when it refused a block; 0 while it took all.
  DWORD failure = 0;

  // Hands the block over; false, with `failure` set, when it is refused.
  bool Deliver(std::span<const std::uint8_t> block, bool final);
};

// A BIO writing to `target`, which must outlive it. Flushing succeeds;
// reading gives nothing.
BioPtr NewOutputBio(OutputTarget& target);

}  // namespace platform::crypt::internal
