// PrepareSigner: finds a signer's certificate in the personal stores,
// judges its chain, opens its private key and gathers the certificates to
// embed, giving either a prepared TBatchTask or the text of what is wrong.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "signer/batch_task.h"

namespace varnock {

struct TPreparedSigner {
  std::string Error;                 // empty when Task is set
  std::unique_ptr<TBatchTask> Task;  // owned by the caller
};

// The certificate identified by `ASigner` in the current user's "MY", else
// the local machine's; its chain built and its error status turned into
// text under the two switches (ChainStatusText); with `AllCerts` a chain
// that cannot be built is an error and the chain above the signer goes
// into the task. Never raises for a bad certificate: the answer holds the
// message.
TPreparedSigner PrepareSigner(std::string_view ASigner, bool AValidate, bool AllCerts,
                              std::string_view TTS);

}  // namespace varnock
