// Paths holding NUL, passed by name through IDispatch as a host with counted
// strings passes them (the Python module among them): each member refuses
// the path as invalid instead of working on the part before the NUL.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "certs/cert_description.h"
#include "cryptor/cryptor_interface.h"
#include "frame/errors.h"
#include "frame/ole_object.h"
#include "helper/helper_interface.h"
#include "platform/base/error_codes.h"
#include "platform/ole/bstr_text.h"
#include "signer/signer_interface.h"
#include "tests/support/loaded_server.h"
#include "tests/support/temporary_profile.h"
#include "zip/zipfile_interface.h"

namespace varnock::testing {
namespace {

namespace fs = std::filesystem;

using namespace std::string_literals;

// The system's text for ERROR_INVALID_NAME, as the members' messages carry it.
constexpr const char* kInvalidName =
    "The filename, directory name, or volume label syntax is incorrect";

class PathArguments : public ::testing::Test {
 protected:
  PathArguments() {
    fs::create_directories(Work("packed"));
    WriteFile(Work("doc.txt"), "document");
    WriteFile(Work("a"), "secret");
    WriteFile(Work("packed/inner.txt"), "inner");
    const TestCertificate user =
        root.Issue(CertificateSpec()
                       .WithSubject(Name().CommonName("Пользователь"))
                       .WithKeyUsage({"digitalSignature", "keyEncipherment", "dataEncipherment"}));
    profile.Install(root.Certificate(), Location::kCurrentUser, "ROOT", KeyBinding::kNone);
    uid = "#" + CertField(profile.Install(user, Location::kCurrentUser), "uid");
  }

  std::string Work(const std::string& name) const { return profile.PathFor("work/" + name); }

  // A late-bound call by name of a new object of the class: the answer's
  // text, or the description of the error it raised (a NUL there shown as
  // "\0").
  std::string Call(const CLSID& class_id, std::string_view member,
                   std::initializer_list<OwnedVariant> arguments) const {
    const TOleObject object(server.Create<IDispatch>(class_id, IID_IDispatch));
    try {
      return VariantText(object.Call(member, arguments).Get());
    } catch (const Exception& error) {
      return error.Message();
    }
  }

  TemporaryProfile profile;
  TestAuthority root =
      TestAuthority::CreateRoot(CertificateSpec().WithSubject(Name().CommonName("Корень")));
  LoadedServer server;
  std::string uid;
};

TEST_F(PathArguments, APathHoldingNulIsRefusedAsInvalidAndThePartBeforeItIsNotTouched) {
  ASSERT_EQ(Call(CLSID_zipfile, "compress", {Work("packed"), "*", Work("archive.zip")}), "");
  const struct {
    const char* member;
    std::function<std::string()> call;
    std::string untouched;  // the path the part before the NUL names
    std::string answer;     // what the answer holds, or is when `exact`
    bool exact = false;
  } rows[] = {
      {"crypt",
       [&] {
         return Call(CLSID_cryptor, "crypt", {Work("doc.txt"), Work("nul\0evil.enc"s), uid});
       },
       Work("nul"), std::to_string(ERROR_INVALID_NAME)},
      {"decrypt",
       [&] {
         return Call(CLSID_cryptor, "decrypt", {Work("doc.txt\0.enc"s), Work("plain.txt"), ""});
       },
       Work("plain.txt"), std::to_string(ERROR_INVALID_NAME)},
      {"signFile of a signature path",
       [&] {
         return Call(CLSID_signer, "signFile",
                     {Work("doc.txt"), Work("sig\0evil"s), uid, false, ""});
       },
       Work("sig"), kInvalidName},
      {"signFile of a document path",
       [&] {
         return Call(CLSID_signer, "signFile",
                     {Work("doc.txt\0evil"s), Work("doc.sig"), uid, false, ""});
       },
       Work("doc.sig"), "Файл не найден: \"" + Work("doc.txt\0evil"s) + "\".", true},
      {"copyFiles of a source",
       [&] {
         return Call(CLSID_helper, "copyFiles", {Work("doc.txt\0x"s), Work("copy.txt")});
       },
       Work("copy.txt"), "", true},  // a mask that finds nothing copies nothing
      {"copyFiles to a destination",
       [&] {
         return Call(CLSID_helper, "copyFiles", {Work("doc.txt"), Work("copy\0x.txt"s)});
       },
       Work("copy"), kInvalidName},
      {"extract of an archive",
       [&] {
         return Call(CLSID_zipfile, "extract", {Work("archive.zip\0x"s), "*", Work("out")});
       },
       Work("out"), "ZIP файл не найден", true},
      {"extract into a folder",
       [&] {
         return Call(CLSID_zipfile, "extract", {Work("archive.zip"), "*", Work("out\0evil"s)});
       },
       Work("out"), kInvalidName},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.member);
    const std::string answer = row.call();
    if (row.exact) {
      EXPECT_EQ(answer, row.answer);
    } else {
      EXPECT_NE(answer.find(row.answer), std::string::npos) << answer;
    }
    EXPECT_FALSE(fs::exists(row.untouched));
  }
  // getString answers "" for a file it cannot read, never the cut path's.
  EXPECT_EQ(Call(CLSID_helper, "getString", {Work("a\0b"s)}), "");
}

}  // namespace
}  // namespace varnock::testing
