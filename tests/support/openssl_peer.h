// The openssl command as the peer of the envelope tests, with the GOST
// engine loaded by a configuration file of the test's own.
#pragma once

#include <string>

#include "tests/support/temporary_profile.h"

namespace varnock::testing {

// "OPENSSL_CONF='<profile>/openssl-gost.cnf' openssl", the file written first.
inline std::string GostOpenssl(const TemporaryProfile& profile) {
  const std::string config = profile.PathFor("openssl-gost.cnf");
  WriteFile(config,
            "openssl_conf = o\n[o]\nengines = e\n[e]\ngost = g\n[g]\nengine_id = gost\n"
            "default_algorithms = ALL\n");
  return "OPENSSL_CONF='" + config + "' openssl";
}

}  // namespace varnock::testing
