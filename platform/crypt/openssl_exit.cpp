// OpenSSL's start without its clean-up at exit. That clean-up only frees
// what the ending process gives back anyway (the engine, the algorithm
// tables, the error queues), and it was a twentieth of a one-call process.
// It must be asked for before anything starts OpenSSL, hence the start as
// the library loads; where the process started OpenSSL already, nothing
// changes.
#include <openssl/crypto.h>

namespace platform::crypt {
namespace {

__attribute__((constructor)) void StartOpenSslWithoutExitCleanup() {
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

}  // namespace
}  // namespace platform::crypt
