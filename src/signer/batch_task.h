// TBatchTask: one prepared signer, its private key open and the
// certificates to embed referenced, from beforeBatchSigning (or signFile's
// preparation) until the task is destroyed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/crypt/certificate.h"
#include "platform/crypt/key_provider.h"

namespace varnock {

// The most certificates a task holds: the signer and 100 above it.
inline constexpr std::size_t kMaxTaskCertificates = 101;

struct TBatchTask {
  TBatchTask() = default;
  TBatchTask(const TBatchTask&) = delete;
  TBatchTask& operator=(const TBatchTask&) = delete;
  // Releases the key first, then the certificates from the last to the first.
  ~TBatchTask();

  // The signer's certificate first, then, when the chain was asked for, its
  // issuer and so on up to the root; FCerts.size() is the count used.
  std::vector<platform::crypt::Certificate> FCerts;
  std::optional<platform::crypt::KeyProvider> FKey;
  // The time-stamp server of every signature of the task, possibly empty.
  std::string FTSSUrl;
};

}  // namespace varnock
