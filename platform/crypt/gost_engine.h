// The GOST engine: loaded once per process, in code, and made the default
// for every GOST algorithm, whatever the OpenSSL configuration file says.
#pragma once

namespace platform::crypt {

// Loads and initialises the engine "gost" on the first call and makes it the
// default implementation of its ciphers, digests and key types. Later calls
// return the first call's outcome. The engine is looked up as OpenSSL does
// (OPENSSL_ENGINES, else the library's compiled-in engines folder); when
// that fails, gost.so is loaded by path from the compiled-in folder.
// Returns false when the engine cannot be loaded.
bool GostEngineLoaded();

}  // namespace platform::crypt
