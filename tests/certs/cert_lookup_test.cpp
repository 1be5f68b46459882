// Lookup by identifier, the usage filter and the signing-candidate test.
#include "certs/cert_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "certs/cert_description.h"
#include "platform/base/ascii.h"
#include "platform/crypt/key_usage.h"
#include "tests/support/temporary_profile.h"

namespace varnock {
namespace {

using namespace varnock::testing;
using platform::crypt::Certificate;

const TestAuthority& Issuer() {
  static const TestAuthority issuer =
      TestAuthority::CreateRoot(CertificateSpec().WithSubject(Name().CommonName("Lookup CA")));
  return issuer;
}

CertificateSpec Signing(Name subject) {
  return CertificateSpec().WithSubject(std::move(subject)).WithKeyUsage({"digitalSignature"});
}

bool Same(const std::optional<Certificate>& found, const TestCertificate& expected) {
  return found && std::ranges::equal(found->Der(), expected.Der());
}

TEST(FindCertById, ByUidExactlyAndBySubject) {
  TemporaryProfile profile;
  const TestCertificate first =
      Issuer().Issue(Signing(Name().Organization("Org").CommonName("Twin")));
  const TestCertificate second =
      Issuer().Issue(Signing(Name().Organization("Org").CommonName("Twin")));
  const TestCertificate alone = Issuer().Issue(Signing(Name().CommonName("Alone")));
  profile.Install(first, Location::kCurrentUser);
  profile.Install(second, Location::kCurrentUser);
  profile.Install(alone, Location::kLocalMachine);
  const std::string uid = CertField(second.Context(), "uid");
  const std::string lower = platform::base::AsciiLowercase(uid);

  EXPECT_TRUE(Same(FindCertById("MY", "#" + uid, true), second));
  EXPECT_FALSE(FindCertById("MY", "#" + lower, true));
  EXPECT_FALSE(FindCertById("MY", "#" + uid + " ", true));
  EXPECT_FALSE(FindCertById("MY", " #" + uid, true));
  EXPECT_FALSE(FindCertById("MY", "#" + uid, false));  // not in the machine's store
  // Two equal subjects: the first in store order.
  EXPECT_TRUE(Same(FindCertById("MY", "Org, Twin", true), first));
  EXPECT_FALSE(FindCertById("MY", "Twin", true));  // the common name alone is not the subject
  EXPECT_TRUE(Same(FindCertById("MY", "Alone", false), alone));  // ... unless it is all of it
  EXPECT_FALSE(FindCertById("MY", "", true));
  EXPECT_FALSE(FindCertById("CA", "Org, Twin", true));
  EXPECT_FALSE(FindCertById("bad/name", "Org, Twin", true));
}

TEST(UsageFilterPasses, SubstringsOfTheFilterText) {
  const struct {
    const char* reason;
    std::vector<std::string> usages;
    const char* filter;
    bool passes;
  } rows[] = {
      {"empty filter", {}, "", true},
      {"the usage itself", {"1.3.6.1.5.5.7.3.4"}, "1.3.6.1.5.5.7.3.4", true},
      {"a prefix of the filter", {"1.3.6.1.5.5.7.3"}, "1.3.6.1.5.5.7.3.4", true},
      {"any separator", {"1.3.6.1.5.5.7.3.2"}, "1.3.6.1.5.5.7.3.4;1.3.6.1.5.5.7.3.2", true},
      {"another usage", {"1.3.6.1.5.5.7.3.2"}, "1.3.6.1.5.5.7.3.4", false},
      {"no usages at all", {}, "1.3.6.1.5.5.7.3.4", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reason);
    const Certificate certificate =
        Issuer().Issue(CertificateSpec().WithExtendedKeyUsage(row.usages)).Context();
    EXPECT_EQ(UsageFilterPasses(certificate, row.filter), row.passes);
  }
}

TEST(UsageFilterPasses, UsagesOfThePropertyCount) {
  Certificate certificate = Issuer().Issue(CertificateSpec()).Context();
  certificate.SetProperty(platform::crypt::CERT_ENHKEY_USAGE_PROP_ID,
                          *platform::crypt::EncodeEnhancedKeyUsage({"1.3.6.1.5.5.7.3.4"}));
  EXPECT_TRUE(UsageFilterPasses(certificate, "1.3.6.1.5.5.7.3.4"));
  EXPECT_FALSE(UsageFilterPasses(certificate, "1.3.6.1.5.5.7.3.2"));
}

TEST(IsSigningCandidate, EachConditionInTurn) {
  TemporaryProfile profile;
  const std::time_t now = std::time(nullptr);
  const struct {
    const char* reason;
    CertificateSpec wanted;
    KeyBinding binding;
    const char* filter;
    bool need_key;
    bool candidate;
  } rows[] = {
      {"signing, key bound", Signing(Name().CommonName("a")), KeyBinding::kContainer, "", true,
       true},
      {"no key bound", Signing(Name().CommonName("b")), KeyBinding::kNone, "", true, false},
      {"no key needed", Signing(Name().CommonName("c")), KeyBinding::kNone, "", false, true},
      {"no digital signature",
       CertificateSpec().WithKeyUsage({"nonRepudiation", "keyEncipherment"}),
       KeyBinding::kContainer, "", true, false},
      {"no key usage extension", CertificateSpec(), KeyBinding::kContainer, "", true, false},
      {"expired", Signing(Name().CommonName("d")).WithValidity(now - 7200, now - 3600),
       KeyBinding::kContainer, "", true, false},
      {"not yet valid", Signing(Name().CommonName("e")).WithValidity(now + 3600, now + 7200),
       KeyBinding::kContainer, "", true, false},
      {"filter without usages", Signing(Name().CommonName("f")), KeyBinding::kContainer,
       "1.3.6.1.5.5.7.3.4", true, false},
      {"filter passes", Signing(Name().CommonName("g")).WithExtendedKeyUsage({"1.3.6.1.5.5.7.3.4"}),
       KeyBinding::kContainer, "1.3.6.1.5.5.7.3.4", true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reason);
    const Certificate installed =
        profile.Install(Issuer().Issue(row.wanted), Location::kCurrentUser, "MY", row.binding);
    EXPECT_EQ(IsSigningCandidate(installed, row.filter, row.need_key), row.candidate);
  }
}

}  // namespace
}  // namespace varnock
