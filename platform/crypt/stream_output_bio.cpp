// The sink BIO over a StreamOutput.
#include "platform/crypt/internal/stream_output_bio.h"

#include <openssl/bio.h>

#include <algorithm>

#include "platform/crypt/crypt_error.h"

namespace platform::crypt::internal {
namespace {

// Passes what OpenSSL writes on to an OutputTarget, which gathers it in `pending` and calls the
// output once a block is full. Writes through the BIO never set `final`, so the owner must call
// Deliver with it to send the rest. The first failure is kept and refuses all later octets. The
// BIO stores only a pointer, so the target must outlive it.
int WriteToOutput(BIO* bio, const char* data, int length) {
  auto* target = static_cast<OutputTarget*>(BIO_get_data(bio));
  if (length <= 0) return 0;
  const std::span block(reinterpret_cast<const std::uint8_t*>(data),
                        static_cast<std::size_t>(length));
  return target->Deliver(block, false) ? length : -1;
}

long ControlOutput(BIO* /*bio*/, int command, long /*number*/, void* /*pointer*/) {
  // A flush reports success but sends nothing.
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

const BIO_METHOD* OutputMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "stream output");
    if (made != nullptr) {
      BIO_meth_set_write(made, WriteToOutput);
      BIO_meth_set_ctrl(made, ControlOutput);
    }
    return made;
  }();
  return method;
}

}  // namespace

bool OutputTarget::Deliver(std::span<const std::uint8_t> octets, bool final) {
  if (failure != 0) return false;
  pending.insert(pending.end(), octets.begin(), octets.end());
  if (pending.size() < kBlockSize && !final) return true;
  // Cleared so that an older error is not taken for this one.
  SetLastError(0);
  if (output(pending, final)) {
    pending.clear();
    return true;
  }
  failure = GetLastError();
  if (failure == 0) failure = ERROR_WRITE_FAULT;
  return false;
}

void OutputTarget::WriteThrough(BIO* chain, std::span<const std::uint8_t> octets) const {
  if (!WriteWholly(chain, octets)) ThrowFailure("BIO_write");
}

bool WriteWholly(BIO* bio, std::span<const std::uint8_t> octets) {
  constexpr std::size_t kLargestWrite = 1u << 30;
  while (!octets.empty()) {
    const int length = static_cast<int>(std::min(octets.size(), kLargestWrite));
    const int written = BIO_write(bio, octets.data(), length);
    if (written <= 0) return false;
    octets = octets.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

void OutputTarget::ThrowFailure(const char* function) const {
  if (failure != 0) throw CryptError(static_cast<HRESULT>(failure));
  ThrowOpenSslFailure(function, NTE_FAIL);
}

BioPtr NewOutputBio(OutputTarget& target) {
  const BIO_METHOD* method = OutputMethod();
  if (method == nullptr) ThrowOpenSslFailure("BIO_meth_new", E_OUTOFMEMORY);
  BioPtr bio(Checked(BIO_new(method), "BIO_new", E_OUTOFMEMORY));
  BIO_set_data(bio.get(), &target);
  // OpenSSL refuses writes to a BIO not marked as initialised.
  BIO_set_init(bio.get(), 1);
  return bio;
}

}  // namespace platform::crypt::internal
