// The temporary profile of a test.
#include "tests/support/temporary_profile.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/base/hex_code.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/crl.h"
#include "platform/crypt/key_container.h"
#include "platform/sys/last_error.h"

namespace varnock::testing {
namespace {

namespace crypt = platform::crypt;

[[noreturn]] void FailWithLastError(const std::string& what) {
  throw std::runtime_error(what + " failed with " + platform::base::HexCode(GetLastError()));
}

DWORD LocationFlags(Location location) {
  return location == Location::kCurrentUser ? crypt::CERT_SYSTEM_STORE_CURRENT_USER
                                            : crypt::CERT_SYSTEM_STORE_LOCAL_MACHINE;
}

crypt::CertStore OpenStore(std::string_view name, Location location) {
  auto store = crypt::CertStore::OpenSystem(name, LocationFlags(location));
  if (!store) FailWithLastError("opening the store " + std::string(name));
  return *store;
}

}  // namespace

TemporaryProfile::TemporaryProfile() {
  for (const char* name :
       {"VARNOCK_USER_PROFILE", "VARNOCK_MACHINE_PROFILE", "XDG_DATA_HOME", "HOME", "TMPDIR"}) {
    const std::string folder = m_folder / name;
    std::filesystem::create_directories(folder);
    m_variables.push_back(std::make_unique<ScopedEnvironment>(name, folder));
  }
}

std::string TemporaryProfile::ProfileFolder(Location location) const {
  return m_folder /
         (location == Location::kCurrentUser ? "VARNOCK_USER_PROFILE" : "VARNOCK_MACHINE_PROFILE");
}

std::string TemporaryProfile::ContainerName(const TestCertificate& certificate) const {
  const auto hash = certificate.Context().Property(crypt::CERT_SHA1_HASH_PROP_ID);
  std::string name = "test-";
  static constexpr char kDigits[] = "0123456789abcdef";
  for (const std::uint8_t octet : *hash) {
    name += kDigits[octet >> 4];
    name += kDigits[octet & 0x0F];
  }
  return name;
}

crypt::Certificate TemporaryProfile::Install(const TestCertificate& certificate, Location location,
                                             std::string_view store, KeyBinding binding) {
  crypt::Certificate context = certificate.Context();
  if (binding == KeyBinding::kContainer) {
    const auto info = crypt::CreateKeyContainer(location, ContainerName(certificate),
                                                certificate.Key()->Pkcs8Der());
    if (!info) FailWithLastError("creating a key container");
    context.SetProperty(crypt::CERT_KEY_PROV_INFO_PROP_ID, crypt::EncodeKeyProvInfo(*info));
  }
  const auto added =
      OpenStore(store, location).AddCertificate(context, crypt::CERT_STORE_ADD_REPLACE_EXISTING);
  if (!added) FailWithLastError("adding a certificate to " + std::string(store));
  return *added;
}

void TemporaryProfile::InstallCrl(const Bytes& crl, Location location, std::string_view store) {
  const auto context = crypt::Crl::FromDer(crl);
  if (!context) FailWithLastError("decoding a CRL");
  if (!OpenStore(store, location).AddCrl(*context, crypt::CERT_STORE_ADD_ALWAYS)) {
    FailWithLastError("adding a CRL to " + std::string(store));
  }
}

}  // namespace varnock::testing
