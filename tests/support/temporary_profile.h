// A fresh temporary profile for one test: the user's and the machine's
// profile folders, HOME, XDG_DATA_HOME and TMPDIR all point into a new
// temporary folder for the object's lifetime, and the folder is removed
// afterwards. Certificates from the test PKI are installed through the
// platform layer, as the product's own installer would.
//
//   TemporaryProfile profile;   // the folders are <root>/VARNOCK_USER_PROFILE, ...
//   auto context = profile.Install(signer, Location::kCurrentUser);     // "MY", key bound
//   profile.Install(root.Certificate(), Location::kLocalMachine, "ROOT", KeyBinding::kNone);
//   profile.InstallCrl(root.IssueCrl({}, ...), Location::kCurrentUser);  // "CA"
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypt/certificate.h"
#include "platform/crypt/location.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pki.h"

namespace varnock::testing {

using platform::crypt::Location;

enum class KeyBinding {
  kContainer,  // the key goes into a new container bound by the key-provider property
  kNone,       // no key on this computer
};

class TemporaryProfile {
 public:
  TemporaryProfile();
  TemporaryProfile(const TemporaryProfile&) = delete;
  TemporaryProfile& operator=(const TemporaryProfile&) = delete;

  // The temporary folder that holds everything.
  const std::string& Root() const { return m_folder.Path(); }
  // The location's profile folder (holding stores/ and keys/).
  std::string ProfileFolder(Location location) const;
  // A path inside the temporary folder, for the test's own files.
  std::string PathFor(std::string_view name) const { return m_folder / std::string(name); }

  // Adds the certificate to the location's system store; with
  // KeyBinding::kContainer its key goes into a new container of that
  // location and the certificate is bound to it. Returns the store's
  // context. Throws std::runtime_error with the platform's code on failure.
  platform::crypt::Certificate Install(const TestCertificate& certificate, Location location,
                                       std::string_view store = "MY",
                                       KeyBinding binding = KeyBinding::kContainer);
  // Adds a CRL to the location's system store.
  void InstallCrl(const Bytes& crl, Location location, std::string_view store = "CA");

  // The name of the key container that Install created for the certificate.
  std::string ContainerName(const TestCertificate& certificate) const;

 private:
  TempFolder m_folder;
  std::vector<std::unique_ptr<ScopedEnvironment>> m_variables;
};

}  // namespace varnock::testing
