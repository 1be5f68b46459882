// A time-stamp response as the server's answer to a fixed request: the
// outline, the token's signature, imprint and nonce. Every token taken
// must decode again as signed data of a TSTInfo, as the client then adds
// it to a signature.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/crypt/signed_message.h"
#include "platform/crypt/time_stamp.h"
#include "signer/time_stamp_client.h"

namespace pc = platform::crypt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> response(data, size);
  const auto token =
      varnock::TimeStampTokenOf(response, std::string(varnock::fuzz::kTimeStampDigestOid),
                                varnock::fuzz::TimeStampDigest(), varnock::fuzz::TimeStampNonce());
  if (token) {
    const auto info = pc::VerifyTimeStampSignature(*token);
    if (!info || info->nonce != varnock::fuzz::TimeStampNonce() ||
        info->hashed_message != varnock::fuzz::TimeStampDigest()) {
      std::abort();
    }
    pc::SignedMessage message;
    if (!message.Update(*token, true) || message.Type() != pc::CMSG_SIGNED ||
        message.InnerContentType() != pc::szOID_TIMESTAMP_TOKEN || !message.Encoded()) {
      std::abort();
    }
  }
  // The token check alone, over the whole input as a token.
  pc::VerifyTimeStampSignature(response);
  return 0;
}
