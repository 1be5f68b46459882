// Shared by the signer object's tests: the loaded library's signer, BSTR
// owners, a GOST chain installed as a signer's personal certificate with
// its issuer in "CA" and its root in "ROOT", and the peer's verdict.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "certs/cert_description.h"
#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "platform/sys/code_pages.h"
#include "signer/signer_interface.h"
#include "tests/crypt/signed_message_test_support.h"
#include "tests/support/loaded_server.h"
#include "tests/support/temp_folder.h"

namespace varnock::testing {

using platform::crypt::Certificate;

// The description of the thread's error information.
inline std::string ErrorDescription() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Receive()) != S_OK || !info) return "";
  BSTR description = nullptr;
  info->GetDescription(&description);
  return TakeAnsi(description);
}

constexpr std::time_t kDay = 86400;
inline std::time_t Now() {
  return std::time(nullptr);
}

// An authority's spec that outlives any end entity of the default spec.
inline CertificateSpec AuthoritySpec() {
  return CertificateSpec().WithValidity(Now() - 10 * kDay, Now() + 3650 * kDay);
}

// A root in the current user's "ROOT", an intermediate authority in "CA"
// and a signer in "MY" with its key, of one key type.
struct InstalledChain {
  InstalledChain(TemporaryProfile& profile, KeyType type, CertificateSpec signer_spec = {})
      // The authorities outlive the signer's default year by far, so that
      // the validities nest whatever the clock does meanwhile.
      : root(TestAuthority::CreateRoot(CertificateSpec()
                                           .WithKey(type)
                                           .WithSubject(Name().CommonName("Root CA"))
                                           .WithValidity(Now() - 10 * kDay, Now() + 3650 * kDay))),
        issuer(root.IssueAuthority(CertificateSpec()
                                       .WithKey(type)
                                       .WithSubject(Name().CommonName("Issuing CA"))
                                       .WithValidity(Now() - 5 * kDay, Now() + 1000 * kDay))),
        signer(issuer.Issue(signer_spec.WithKey(type).WithSubject(
            Name().Surname("Петров").GivenName("Пётр").CommonName("Петров Пётр")))),
        context(profile.Install(signer, Location::kCurrentUser)) {
    profile.Install(root.Certificate(), Location::kCurrentUser, "ROOT", KeyBinding::kNone);
    profile.Install(issuer.Certificate(), Location::kCurrentUser, "CA", KeyBinding::kNone);
    // Lists revoking nothing, so that the revocation of both is known.
    const std::time_t now = std::time(nullptr);
    profile.InstallCrl(root.IssueCrl({}, now - 3600, now + 86400), Location::kCurrentUser);
    profile.InstallCrl(issuer.IssueCrl({}, now - 3600, now + 86400), Location::kCurrentUser);
  }

  // "#" and the uid.
  std::string Id() const { return "#" + CertField(context, "uid"); }

  TestAuthority root;
  TestAuthority issuer;
  TestCertificate signer;
  Certificate context;
};

// A file's octets; none when it cannot be read.
inline Bytes FileOctets(const std::string& path) {
  const auto text = ReadFile(path);
  return text ? Bytes(text->begin(), text->end()) : Bytes{};
}

// The encodings of the certificates a signature carries, in its order.
inline std::vector<Bytes> EmbeddedCertificates(const Bytes& signature) {
  platform::crypt::SignedMessage message;
  EXPECT_TRUE(message.Update(signature, true));
  std::vector<Bytes> certificates;
  for (DWORD i = 0; i < message.CertificateCount().value_or(0); ++i) {
    certificates.push_back(*message.EncodedCertificate(i));
  }
  return certificates;
}

}  // namespace varnock::testing
