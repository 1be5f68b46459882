// varnock profile reg: values set, read, listed and deleted in the two hives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "run_varnock.h"

namespace varnock::test {
namespace {

constexpr const char* kKey = "Software\\Tarnwell\\Varnock\\Group";

TEST(ProfileRegistry, SetsReadsListsAndDeletesValues) {
  const VarnockProfile profile;
  const std::vector<std::vector<std::string>> sets = {
      {"profile", "reg", "set", "HKCU", kKey, "Name", "Значение"},
      {"profile", "reg", "set", "hkcu", kKey, "Count", "0x10", "REG_DWORD"},
      {"profile", "reg", "set", "HKEY_CURRENT_USER", kKey, "", "%HOME%\\x", "REG_EXPAND_SZ"},
      {"profile", "reg", "set", "HKCU", std::string(kKey) + "\\Below", "Other", "v"},
  };
  for (const auto& arguments : sets) {
    const Outcome outcome = profile.Run(arguments);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");
  }
  Outcome outcome =
      profile.Run({"profile", "reg", "get", "HKCU", "software\\tarnwell\\varnock\\GROUP", "NAME"});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "Значение\n");

  outcome = profile.Run({"profile", "reg", "get", "HKCU", kKey});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.out,
            "Below\\\n"
            "(default)\tREG_EXPAND_SZ\t%HOME%\\x\n"
            "Count\tREG_DWORD\t16\n"
            "Name\tREG_SZ\tЗначение\n");

  outcome = profile.Run({"profile", "reg", "delete", "HKCU", kKey, "name"});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  outcome = profile.Run({"profile", "reg", "get", "HKCU", kKey, "Name"});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err,
            "description: The system cannot find the file specified.\nerror 80070002\n");
}

TEST(ProfileRegistry, KeepsTheHivesApart) {
  const VarnockProfile profile;
  ASSERT_EQ(profile.Run({"profile", "reg", "set", "HKLM", kKey, "Name", "machine"}).exit_code, 0);
  EXPECT_EQ(profile.Run({"profile", "reg", "get", "HKLM", kKey, "Name"}).out, "machine\n");
  EXPECT_EQ(profile.Run({"profile", "reg", "get", "HKCU", kKey, "Name"}).exit_code, 1);
  EXPECT_TRUE(std::filesystem::exists(profile.root() / "machine" / "registry.db"));
}

TEST(ProfileRegistry, AnUnwritableMachineHiveIsAccessDenied) {
  VarnockProfile profile;
  std::ofstream(profile.root() / "file").put('x');
  profile.SetVariable("VARNOCK_MACHINE_PROFILE", (profile.root() / "file" / "machine").string());
  const Outcome outcome = profile.Run({"profile", "reg", "set", "HKLM", kKey, "Name", "v"});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err, "description: Access is denied.\nerror 80070005\n");
}

struct UsageCase {
  const char* reason;
  std::vector<std::string> arguments;
  const char* message;

  friend void PrintTo(const UsageCase& usage_case, std::ostream* out) { *out << usage_case.reason; }
};

class ProfileRegistryUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(ProfileRegistryUsage, ExitsWithTwoAndSaysWhy) {
  const VarnockProfile profile;
  std::vector<std::string> arguments = {"profile", "reg"};
  arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  const Outcome outcome = profile.Run(arguments);
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_TRUE(outcome.err.starts_with(std::string("varnock: ") + GetParam().message + "\nusage:\n"))
      << outcome.err;
  EXPECT_FALSE(std::filesystem::exists(profile.root() / "user" / "registry.db"));
}

INSTANTIATE_TEST_SUITE_P(
    Host, ProfileRegistryUsage,
    ::testing::Values(
        UsageCase{"no verb", {}, "profile reg needs get, set or delete"},
        UsageCase{
            "an unknown verb", {"list"}, "profile reg needs get, set or delete, not \"list\""},
        UsageCase{
            "an unknown hive", {"get", "HKCR", "k"}, "the hive is HKCU or HKLM, not \"HKCR\""},
        UsageCase{"get without a key",
                  {"get", "HKCU"},
                  "reg get takes a hive, a key and perhaps a value name"},
        UsageCase{"set without a value",
                  {"set", "HKCU", "k", "n"},
                  "reg set takes a hive, a key, a value name, a value and perhaps a type"},
        UsageCase{"an unknown type",
                  {"set", "HKCU", "k", "n", "v", "REG_BINARY"},
                  "the type is REG_SZ, REG_EXPAND_SZ or REG_DWORD, not \"REG_BINARY\""},
        UsageCase{"a number too big",
                  {"set", "HKCU", "k", "n", "4294967296", "REG_DWORD"},
                  "a REG_DWORD value is a number from 0 to 4294967295, not \"4294967296\""},
        UsageCase{"a number with trailing text",
                  {"set", "HKCU", "k", "n", "12abc", "REG_DWORD"},
                  "a REG_DWORD value is a number from 0 to 4294967295, not \"12abc\""},
        UsageCase{"delete without a name",
                  {"delete", "HKCU", "k"},
                  "reg delete takes a hive, a key and a value name"}),
    ReasonName());

}  // namespace
}  // namespace varnock::test
