// Loading of the GOST engine through OpenSSL's engine interface, which the
// OpenSSL 3 headers mark deprecated: the engine is still the only way this
// OpenSSL decodes GOST keys.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "platform/crypt/gost_engine.h"

#include <openssl/crypto.h>
#include <openssl/engine.h>
#include <openssl/err.h>

#include <string>
#include <string_view>

namespace platform::crypt {
namespace {

constexpr const char* kEngineId = "gost";

// The compiled-in engines folder: OpenSSL_version reports it as
// ENGINESDIR: "<folder>".
std::string CompiledEnginesFolder() {
  std::string_view text = OpenSSL_version(OPENSSL_ENGINES_DIR);
  const auto open = text.find('"');
  const auto close = text.rfind('"');
  if (open == std::string_view::npos || close <= open) return {};
  return std::string(text.substr(open + 1, close - open - 1));
}

// The dynamic engine pointed at gost.so by path.
ENGINE* LoadEngineByPath() {
  const std::string folder = CompiledEnginesFolder();
  if (folder.empty()) return nullptr;
  const std::string path = folder + "/gost.so";
  ENGINE* engine = ENGINE_by_id("dynamic");
  if (engine == nullptr) return nullptr;
  if (ENGINE_ctrl_cmd_string(engine, "SO_PATH", path.c_str(), 0) != 1 ||
      ENGINE_ctrl_cmd_string(engine, "ID", kEngineId, 0) != 1 ||
      ENGINE_ctrl_cmd_string(engine, "LIST_ADD", "1", 0) != 1 ||
      ENGINE_ctrl_cmd_string(engine, "LOAD", nullptr, 0) != 1) {
    ENGINE_free(engine);
    return nullptr;
  }
  return engine;
}

bool LoadEngine() {
  ENGINE* engine = ENGINE_by_id(kEngineId);
  if (engine == nullptr) engine = LoadEngineByPath();
  if (engine == nullptr) {
    ERR_clear_error();
    return false;
  }
  if (ENGINE_init(engine) != 1) {
    ENGINE_free(engine);
    ERR_clear_error();
    return false;
  }
  const bool defaults_set = ENGINE_set_default(engine, ENGINE_METHOD_ALL) == 1;
  // The functional reference from ENGINE_init keeps the engine for the
  // process's lifetime; the structural one from the lookup is not needed.
  ENGINE_free(engine);
  ERR_clear_error();
  return defaults_set;
}

}  // namespace

bool GostEngineLoaded() {
  static const bool loaded = LoadEngine();
  return loaded;
}

}  // namespace platform::crypt
