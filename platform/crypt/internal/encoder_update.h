// CryptMsgUpdate of an encoder, the same for signed and enveloped messages:
// the content chunk by chunk, the final chunk finishing the message.
#pragma once

#include <cstdint>
#include <span>

#include "platform/crypt/crypt_error.h"

namespace platform::crypt::internal {

// Writes `chunk` through the encoder's `state` (its Write, and with `final`
// its Finish). A finished encoder, or one whose chunk failed part way (the
// digests or the cipher are then in no state to go on), is spent: every
// later call fails with CRYPT_E_MSG_ERROR.
template <class State>
bool UpdateEncoder(State& state, std::span<const std::uint8_t> chunk, bool final) {
  return ReportingFailures(false, [&] {
    if (state.spent) throw CryptError(CRYPT_E_MSG_ERROR);
    state.spent = true;  // until this chunk is through
    state.Write(chunk);
    if (final) {
      state.Finish();
    } else {
      state.spent = false;
    }
    return true;
  });
}

}  // namespace platform::crypt::internal
