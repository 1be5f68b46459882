// Shared by the cryptor's tests: recipients issued by one test root and
// installed in a temporary profile, file helpers and the openssl command as
// the peer of crypt and decrypt.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "certs/cert_description.h"
#include "tests/support/command.h"
#include "tests/support/openssl_peer.h"
#include "tests/support/temporary_profile.h"

namespace varnock::testing {

using platform::crypt::Certificate;

inline Bytes Content(std::size_t size) {
  Bytes content(size);
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<std::uint8_t>(i * 13 + i / 1021);
  return content;
}

inline Bytes FileBytes(const std::string& path) {
  const auto text = ReadFile(path);
  return text ? Bytes(text->begin(), text->end()) : Bytes();
}

// The names in a folder, sorted.
inline std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class CryptorTest : public ::testing::Test {
 protected:
  TemporaryProfile profile;
  TestAuthority root =
      TestAuthority::CreateRoot(CertificateSpec().WithSubject(Name().CommonName("Cryptor root")));

  TestCertificate Issue(const std::string& name, KeyType type = KeyType::kGost2012_256) {
    return root.Issue(CertificateSpec()
                          .WithKey(type)
                          .WithSubject(Name().CommonName(name))
                          .WithKeyUsage({"keyEncipherment"}));
  }
  static std::string Id(const Certificate& certificate) {
    return "#" + CertField(certificate, "uid");
  }

  // openssl cms -decrypt with the certificate's key; none when it refuses.
  std::optional<Bytes> PeerDecrypts(const std::string& message, const TestCertificate& recipient) {
    WriteFile(profile.PathFor("peer-key.p8"), recipient.Key()->Pkcs8Der());
    const auto result =
        RunCommand(GostOpenssl(profile) + " cms -decrypt -binary -inform DER -in '" + message +
                   "' -inkey '" + profile.PathFor("peer-key.p8") + "' -keyform DER -out '" +
                   profile.PathFor("peer.out") + "' 2>&1");
    EXPECT_EQ(result.exit_status, 0) << result.output;
    if (result.exit_status != 0) return std::nullopt;
    return FileBytes(profile.PathFor("peer.out"));
  }

  // openssl cms -encrypt -gost89 of the file for the certificates, in DER.
  void PeerEncrypts(const std::string& plain, const std::string& message,
                    const std::vector<const TestCertificate*>& recipients) {
    std::string command = GostOpenssl(profile) +
                          " cms -encrypt -gost89 -binary -outform DER -in '" + plain + "' -out '" +
                          message + "'";
    for (std::size_t i = 0; i < recipients.size(); ++i) {
      const std::string pem = profile.PathFor("peer-recipient" + std::to_string(i) + ".pem");
      WriteFile(pem, recipients[i]->Pem());
      command += " '" + pem + "'";
    }
    const auto result = RunCommand(command + " 2>&1");
    ASSERT_EQ(result.exit_status, 0) << result.output;
  }
};

}  // namespace varnock::testing
