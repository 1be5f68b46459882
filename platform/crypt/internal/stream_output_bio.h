// A sink BIO that hands every octet written to it to a StreamOutput: the
// end of the encoder's and the decoder's BIO chains.
#pragma once

#include <cstdint>
#include <span>

#include "platform/crypt/enveloped_message.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt::internal {

// The output and what became of the blocks handed to it. OpenSSL writes in
// pieces of a few KiB; they are gathered into blocks of kBlockSize, so that
// the output sees few and large blocks.
struct OutputTarget {
  static constexpr std::size_t kBlockSize = 262144;

  StreamOutput output;
  // The code the output left when it refused a block; 0 while it took all.
  DWORD failure = 0;
  Bytes pending;

  // Takes the octets; with `final`, hands over everything held with the
  // final flag. False, with `failure` set, when the output refuses a block.
  bool Deliver(std::span<const std::uint8_t> octets, bool final);

  // Writes all the octets into `chain`, a BIO chain ending in this target's
  // BIO. Throws as ThrowFailure when a write fails.
  void WriteThrough(BIO* chain, std::span<const std::uint8_t> octets) const;

  // Throws the failure of `function` on the chain: the output's code when it
  // refused a block, otherwise NTE_FAIL with OpenSSL's reason.
  [[noreturn]] void ThrowFailure(const char* function) const;
};

// Writes all the octets into `bio`, in pieces BIO_write takes (it takes an
// int); false when a write fails.
bool WriteWholly(BIO* bio, std::span<const std::uint8_t> octets);

// A BIO writing to `target`, which must outlive it. Flushing succeeds;
// reading gives nothing.
BioPtr NewOutputBio(OutputTarget& target);

}  // namespace platform::crypt::internal
