// What varnock does with a command line it cannot take, and without its library.
#include <gtest/gtest.h>

#include "run_varnock.h"

namespace varnock::test {
namespace {

struct UsageCase {
  const char* reason;
  std::vector<std::string> arguments;
  const char* message;
};

class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrors, ExitWithTwoAndTheUsageText) {
  const VarnockProfile profile;
  const Outcome outcome = profile.Run(GetParam().arguments);
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_TRUE(outcome.err.starts_with(std::string("varnock: ") + GetParam().message + "\nusage:\n"))
      << outcome.err;
  EXPECT_NE(outcome.err.find("  varnock call CLASS PROPERTY= VALUE "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Host, UsageErrors,
    ::testing::Values(
        UsageCase{"nothing at all", {}, "no command given"},
        UsageCase{"a command that does not exist", {"sing"}, "unknown command \"sing\""},
        UsageCase{"classes with an argument", {"classes", "helper"}, "classes takes no arguments"},
        UsageCase{"describe without a class", {"describe"}, "describe takes one class name"},
        UsageCase{"describe with two classes",
                  {"describe", "helper", "signer"},
                  "describe takes one class name"},
        UsageCase{"call without a member", {"call", "helper"}, "call needs a class and a member"},
        UsageCase{"a put without its value",
                  {"call", "checker", "tslFilePath="},
                  "a property put takes exactly one value"},
        UsageCase{"a put with two values",
                  {"call", "checker", "tslFilePath=", "a", "b"},
                  "a property put takes exactly one value"},
        UsageCase{"a put without a property",
                  {"call", "checker", "=", "a"},
                  "a property put names its property before the \"=\""}),
    ReasonName());

TEST(Host, HelpGoesToStandardOutput) {
  const VarnockProfile profile;
  const Outcome outcome = profile.Run({"help"});
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_TRUE(outcome.out.starts_with("usage:\n  varnock call CLASS MEMBER [ARG...] "))
      << outcome.out;
  EXPECT_EQ(outcome.err, "");
}

TEST(Host, MissingLibraryFailsWithOne) {
  VarnockProfile profile;
  profile.SetVariable("VARNOCK_LIBRARY", (profile.root() / "absent.so").string());
  const Outcome outcome = profile.Run({"classes"});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err,
            "description: cannot load the library: " + (profile.root() / "absent.so").string() +
                ": cannot open shared object file: No such file or directory\n");
}

}  // namespace
}  // namespace varnock::test
