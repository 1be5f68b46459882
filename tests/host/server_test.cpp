// varnock against the built library: the class list, the type information
// that describe shows, and late-bound calls with their results and failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "run_varnock.h"

namespace varnock::test {
namespace {

bool HasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(HostServer, ClassesPrintsTheLibrarysList) {
  const VarnockProfile profile;
  const Outcome outcome = profile.Run({"classes"});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  const std::string guid = R"(=\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})";
  const std::regex list("enroll" + guid + "\r\ncryptor" + guid + "\r\nzipfile" + guid +
                        "\r\nchecker" + guid + "\r\nsigner" + guid + "\r\nhelper" + guid + "\n");
  EXPECT_TRUE(std::regex_match(outcome.out, list)) << outcome.out;
  EXPECT_EQ(outcome.err, "");
}

struct DescribedMember {
  const char* reason;
  const char* class_name;
  const char* line;
};

class Describe : public ::testing::TestWithParam<DescribedMember> {};

TEST_P(Describe, ShowsTheMemberAsTheTypeInformationDeclaresIt) {
  const VarnockProfile profile;
  const Outcome outcome = profile.Run({"describe", GetParam().class_name});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_TRUE(HasLine(outcome.out, GetParam().line)) << outcome.out;
}

INSTANTIATE_TEST_SUITE_P(
    Host, Describe,
    ::testing::Values(
        DescribedMember{"signer title without a trailing blank", "signer",
                        "205 method selectCertificate([optional, default \"Выберите сертификат "
                        "ключа ЭП\"] BSTR ATitle, [optional, default \"\"] BSTR AText, [optional, "
                        "default \"\"] BSTR aKeyUsageIds) -> BSTR"},
        DescribedMember{"cryptor title keeps its trailing blank", "cryptor",
                        "203 method selectCertificate([optional, default \"Выберите сертификат "
                        "получателя \"] BSTR ATitle, [optional, default \"\"] BSTR AText) -> BSTR"},
        DescribedMember{"integer default", "enroll",
                        "201 method createCSR(BSTR ASubject, [optional, default 1024] long "
                        "ALength) -> BSTR"},
        DescribedMember{"text default", "helper",
                        "201 method tempFolder([optional, default \"varnock\"] BSTR ASubFolder) "
                        "-> BSTR"},
        DescribedMember{"default without the optional flag and a boolean default", "signer",
                        "202 method getMyCertificates([default \"\"] BSTR aKeyUsageIds, [optional, "
                        "default False] VARIANT_BOOL aNamesOnly) -> BSTR"},
        DescribedMember{"boolean result", "helper",
                        "211 method fileExists(BSTR APath) -> VARIANT_BOOL"},
        DescribedMember{"no result", "signer",
                        "211 method afterBatchSigning(BSTR ASigner) -> void"},
        DescribedMember{"property get", "checker", "203 property get tslFilePath() -> BSTR"},
        DescribedMember{"documentation string", "checker",
                        "    \"Полный маршрут к файлу, содержащему список доверенных центров "
                        "сертификации в xml-формате TSL.\""},
        DescribedMember{"class and its identifier", "helper",
                        "class helper {E21005F9-8414-4139-BB1F-2FC79DCB79AA}"},
        DescribedMember{"interface with its documentation", "helper",
                        "interface Ihelper {F32C6519-C0C7-444C-BB3B-3243BA5B6163} \"Dispatch "
                        "interface for helper Object\""},
        DescribedMember{"class name in any case", "ZipFile",
                        "class zipfile {008ED996-86AC-4FF0-9970-59F8949159A0}"}),
    ReasonName());

TEST(HostServer, DescribeShowsAPropertyPut) {
  const VarnockProfile profile;
  const Outcome outcome = profile.Run({"describe", "checker"});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  // The put's lone argument is the new value, whatever the library calls it.
  const std::regex put("(^|\n)203 property put tslFilePath\\(BSTR( \\w+)?\\) -> void\n");
  EXPECT_TRUE(std::regex_search(outcome.out, put)) << outcome.out;
}

TEST(HostServer, CallWithoutTheOptionalArgumentUsesItsDefault) {
  const VarnockProfile profile;
  const Outcome outcome = profile.Run({"call", "helper", "tempFolder"});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.out, (profile.data_home() / "varnock").string() + "\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(std::filesystem::is_directory(profile.data_home() / "varnock"));
}

TEST(HostServer, CallCoercesTextArgumentsAndPrintsBooleans) {
  const VarnockProfile profile;
  const std::filesystem::path source = profile.root() / "in";
  std::filesystem::create_directory(source);
  std::ofstream(source / "a.txt") << "a";
  const std::filesystem::path copy = profile.root() / "out" / "a.txt";

  // member names in any case; "True" becomes the boolean ADestIsDir
  const Outcome copied = profile.Run(
      {"call", "helper", "COPYFILES", (source / "*.txt").string(), copy.parent_path(), "True"});
  EXPECT_EQ(copied.exit_code, 0) << copied.err;
  EXPECT_EQ(copied.out, "\n");
  EXPECT_TRUE(std::filesystem::is_regular_file(copy));

  EXPECT_EQ(profile.Run({"call", "helper", "fileExists", copy.string()}).out, "True\n");
  EXPECT_EQ(profile.Run({"call", "helper", "fileExists", source.string()}).out, "False\n");
}

TEST(HostServer, ALongTextIsPrintedWholeWithPairsAcrossItsPieces) {
  const VarnockProfile profile;
  // The host prints a text 16,384 characters at a time: the emoji's pair of
  // surrogates lies across the first end, letters of two and three octets
  // follow.
  std::string text;
  for (const char* letter : {"\xF0\x9F\x98\x80", "\xD0\x96", "\xE2\x82\xAC"}) {
    text += std::string(16383, 'a') + letter + "\r\n";
  }
  const std::filesystem::path file = profile.root() / "long.txt";
  std::ofstream(file, std::ios::binary) << text;
  const Outcome outcome = profile.Run({"call", "helper", "getString", file.string()});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_TRUE(outcome.out == text + "\n");
}

TEST(HostServer, PropertyPutPrintsNothing) {
  const VarnockProfile profile;
  const Outcome outcome =
      profile.Run({"call", "checker", "tslFilePath=", (profile.root() / "tsl.xml").string()});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
}

TEST(HostServer, FailingCallReportsSourceDescriptionAndCode) {
  VarnockProfile profile;
  // The application-data folder is a file, so no folder can be made below it.
  const std::filesystem::path occupied = profile.root() / "occupied";
  std::ofstream(occupied) << "a file";
  profile.SetVariable("XDG_DATA_HOME", occupied.string());

  const Outcome outcome = profile.Run({"call", "helper", "tempFolder"});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.out, "");
  // Creating the folder "occupied" finds the file there: ERROR_ALREADY_EXISTS.
  EXPECT_EQ(outcome.err, "source: Varnock.helper\ndescription: I/O error 183\nerror 8000FFFF\n");
}

struct RefusedCall {
  const char* reason;
  std::vector<std::string> arguments;
  const char* err;
};

class RefusedCalls : public ::testing::TestWithParam<RefusedCall> {};

TEST_P(RefusedCalls, ExitWithOneAndTheCode) {
  const VarnockProfile profile;
  const Outcome outcome = profile.Run(GetParam().arguments);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
    Host, RefusedCalls,
    ::testing::Values(RefusedCall{"unknown member",
                                  {"call", "helper", "noSuchMember"},
                                  "description: Unknown name.\nerror 80020006\n"},
                      RefusedCall{"an argument that is no boolean",
                                  {"call", "helper", "copyFiles", "a", "b", "maybe"},
                                  "description: Type mismatch.\nargument: 3\nerror 80020005\n"},
                      RefusedCall{"a required argument left out",
                                  {"call", "helper", "fileExists"},
                                  "description: Invalid number of parameters.\nerror 8002000E\n"}),
    ReasonName());

TEST(HostServer, UnknownClassIsAUsageError) {
  const VarnockProfile profile;
  const Outcome outcome = profile.Run({"call", "nobody", "tempFolder"});
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_TRUE(outcome.err.starts_with(
      "varnock: the library has no class \"nobody\" (varnock classes lists them)\nusage:\n"))
      << outcome.err;
}

}  // namespace
}  // namespace varnock::test
