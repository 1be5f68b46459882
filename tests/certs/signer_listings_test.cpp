// The signer's three listing members, called by name through the varnock
// host as a script would call them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "certs/cert_description.h"
#include "tests/support/command.h"
#include "tests/support/temporary_profile.h"

namespace varnock {
namespace {

using namespace varnock::testing;

// The host's output of a late-bound call: the result and a line feed.
std::string Call(const std::string& arguments) {
  const char* build = std::getenv("VARNOCK_BUILD_DIR");
  if (build == nullptr) {
    ADD_FAILURE() << "VARNOCK_BUILD_DIR is not set";
    return {};
  }
  const auto result = RunCommand(std::string(build) + "/bin/varnock call signer " + arguments);
  EXPECT_EQ(result.exit_status, 0) << arguments;
  return result.output;
}

TEST(SignerListings, LateBoundWithTheirDefaults) {
  TemporaryProfile profile;
  const TestAuthority root =
      TestAuthority::CreateRoot(CertificateSpec().WithSubject(Name().CommonName("Host CA")));
  const CertificateSpec signing =
      CertificateSpec().WithKeyUsage({"digitalSignature"}).WithKey(KeyType::kGost2012_512);
  const TestCertificate user = root.Issue(
      CertificateSpec(signing).WithSubject(Name().Organization("Org").CommonName("Пользователь")));
  const TestCertificate machine =
      root.Issue(CertificateSpec(signing).WithSubject(Name().CommonName("Machine")));
  profile.Install(user, Location::kCurrentUser);
  profile.Install(machine, Location::kLocalMachine, "MY", KeyBinding::kNone);
  const std::string user_record = "place\tCU\r\n" + CertDescription(user.Context());
  const std::string machine_record = "place\tLM\r\n" + CertDescription(machine.Context());

  EXPECT_EQ(Call("getCertsList"), user_record + "\n");
  EXPECT_EQ(Call("getAllCerts '' false"), user_record + "\r\n\r\n" + machine_record + "\n");
  EXPECT_EQ(Call("getAllCerts ''"), user_record + "\n");
  EXPECT_EQ(Call("getMyCertificates"),
            "* Current user *\r\nOrg, Пользователь\r\n* Local machine *\n");
  EXPECT_EQ(Call("getMyCertificates '' true"),
            "* Current user *\r\nПользователь\r\n* Local machine *\n");
  EXPECT_EQ(Call("getCertsList 1.3.6.1.5.5.7.3.4"), "\n");
}

}  // namespace
}  // namespace varnock
