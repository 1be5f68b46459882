// The name and record listings over both personal stores.
#include "certs/cert_listings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "certs/cert_description.h"
#include "frame/errors.h"
#include "platform/base/error_codes.h"
#include "tests/support/temporary_profile.h"

namespace varnock {
namespace {

using namespace varnock::testing;

const TestAuthority& Issuer() {
  static const TestAuthority issuer =
      TestAuthority::CreateRoot(CertificateSpec().WithSubject(Name().CommonName("Listing CA")));
  return issuer;
}

TestCertificate Signer(const std::string& surname, const std::string& common_name,
                       std::vector<std::string> usages = {}) {
  return Issuer().Issue(
      CertificateSpec()
          .WithSubject(
              Name().Organization("Org").Surname(surname).GivenName("G").CommonName(common_name))
          .WithKeyUsage({"digitalSignature", "nonRepudiation"})
          .WithExtendedKeyUsage(std::move(usages)));
}

// A profile with, in the user's "MY": a signer, an expired signer, a
// certificate without digital signature, a self-issued signing root and a
// signer without a key; in the machine's "MY": one signer.
struct ListingProfile {
  TemporaryProfile profile;
  TestCertificate user_signer = Signer("U", "User Signer", {"1.3.6.1.5.5.7.3.4"});
  TestCertificate keyless = Signer("K", "Keyless", {"1.3.6.1.5.5.7.3.2"});
  TestCertificate machine_signer = Signer("M", "Machine Signer");

  ListingProfile() {
    const std::time_t now = std::time(nullptr);
    profile.Install(user_signer, Location::kCurrentUser);
    profile.Install(Issuer().Issue(CertificateSpec()
                                       .WithSubject(Name().CommonName("Expired"))
                                       .WithKeyUsage({"digitalSignature"})
                                       .WithValidity(now - 7200, now - 3600)),
                    Location::kCurrentUser);
    profile.Install(Issuer().Issue(CertificateSpec()
                                       .WithSubject(Name().CommonName("Encipherment"))
                                       .WithKeyUsage({"keyEncipherment"})),
                    Location::kCurrentUser);
    profile.Install(
        TestAuthority::CreateRoot(CertificateSpec()
                                      .WithSubject(Name().CommonName("Self"))
                                      .WithKeyUsage({"digitalSignature", "keyCertSign"}))
            .Certificate(),
        Location::kCurrentUser);
    profile.Install(keyless, Location::kCurrentUser, "MY", KeyBinding::kNone);
    profile.Install(machine_signer, Location::kLocalMachine);
  }
};

std::string Record(const char* place, const TestCertificate& certificate) {
  return std::string("place\t") + place + "\r\n" + CertDescription(certificate.Context());
}

TEST(CertificateNameListing, HeadersAndSubjectsOrDisplayNames) {
  ListingProfile setup;
  EXPECT_EQ(CertificateNameListing("", false),
            "* Current user *\r\nOrg, U, G, User Signer\r\n* Local machine *\r\nOrg, M, G, Machine "
            "Signer");
  EXPECT_EQ(CertificateNameListing("", true),
            "* Current user *\r\nUser Signer\r\n* Local machine *\r\nMachine Signer");
  EXPECT_EQ(CertificateNameListing("1.3.6.1.5.5.7.3.4", true),
            "* Current user *\r\nUser Signer\r\n* Local machine *");
}

TEST(CertificateNameListing, EmptyProfilesGiveTheTwoHeaders) {
  TemporaryProfile profile;
  EXPECT_EQ(CertificateNameListing("", false), "* Current user *\r\n* Local machine *");
}

TEST(CertificateRecordListing, RecordsOfBothLocations) {
  ListingProfile setup;
  EXPECT_EQ(CertificateRecordListing("", true),
            Record("CU", setup.user_signer) + "\r\n\r\n" + Record("LM", setup.machine_signer));
  EXPECT_EQ(CertificateRecordListing("", false), Record("CU", setup.user_signer) + "\r\n\r\n" +
                                                     Record("CU", setup.keyless) + "\r\n\r\n" +
                                                     Record("LM", setup.machine_signer));
  EXPECT_EQ(CertificateRecordListing("1.3.6.1.5.5.7.3.2", false), Record("CU", setup.keyless));
  EXPECT_EQ(CertificateRecordListing("2.5.29.37.0", false), "");
}

TEST(CertificateRecordListing, UnreadableMachineProfileIsSwallowed) {
  ListingProfile setup;
  const std::string machine = setup.profile.ProfileFolder(Location::kLocalMachine);
  std::filesystem::remove_all(machine);
  WriteFile(machine, Bytes{'x'});
  EXPECT_EQ(CertificateRecordListing("", true), Record("CU", setup.user_signer));
  EXPECT_EQ(CertificateNameListing("", true),
            "* Current user *\r\nUser Signer\r\n* Local machine *");
}

TEST(CertificateRecordListing, CurrentUserStoreThatCannotBeReadIsAnError) {
  ListingProfile setup;
  // Not a serialized store: the user's "MY" cannot be read, which no listing
  // may pass off as an empty store.
  WriteFile(setup.profile.ProfileFolder(Location::kCurrentUser) + "/stores/MY.sst", Bytes{'x'});
  for (const auto& list : {std::function([] { CertificateRecordListing("", true); }),
                           std::function([] { CertificateNameListing("", true); })}) {
    try {
      list();
      ADD_FAILURE() << "the unreadable store was listed";
    } catch (const EOleSysError& error) {
      EXPECT_EQ(error.ErrorCode(), CRYPT_E_FILE_ERROR);
    }
  }
}

}  // namespace
}  // namespace varnock
