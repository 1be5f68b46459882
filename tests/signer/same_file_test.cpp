// The signer's members that read one file and write another, given an
// output that is the input itself: by its own path, through a symbolic
// link, or as another hard link of it. Signing refuses before anything is
// written; merging and time-stamping read their input whole first and
// replace it as an output of their own, so that nothing of it is lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "signer_test_support.h"
#include "tests/support/time_stamp_server.h"

namespace varnock::testing {
namespace {

using platform::crypt::SignedMessage;
using platform::crypt::testing::Document;

enum class Alias { kSamePath, kSymbolicLink, kHardLink };

const char* NameOf(Alias alias) {
  switch (alias) {
    case Alias::kSamePath:
      return "SamePath";
    case Alias::kSymbolicLink:
      return "SymbolicLink";
    case Alias::kHardLink:
      return "HardLink";
  }
  return "";
}

void PrintTo(Alias alias, std::ostream* out) {
  *out << NameOf(alias);
}

constexpr char kPassword[] = "пароль";
constexpr char kTokenAttribute[] = "1.2.840.113549.1.9.16.2.14";

SignedMessage Decoded(const Bytes& signature) {
  SignedMessage message;
  EXPECT_TRUE(message.Update(signature, true));
  return message;
}

std::size_t TokenCount(const Bytes& signature) {
  const auto signer = Decoded(signature).Signer(0);
  if (!signer) return 0;
  return static_cast<std::size_t>(std::count_if(
      signer->unauthenticated_attributes.begin(), signer->unauthenticated_attributes.end(),
      [](const auto& attribute) { return attribute.oid == kTokenAttribute; }));
}

// Public, for the rows of a table to call.
class SameFile : public ::testing::TestWithParam<Alias> {
 public:
  SameFile() {
    WriteFile(Path("doc"), m_document);
    WriteFile(Path("signer.pfx"), m_pfx);
  }

  std::string Path(const std::string& name) const { return m_profile.PathFor(name); }

  // A path to the file `target`: itself, or a new link `name` of the kind
  // the case asks for.
  std::string AliasOf(const std::string& target, const std::string& name = "alias") const {
    const std::string path = Path(name);
    switch (GetParam()) {
      case Alias::kSamePath:
        return target;
      case Alias::kSymbolicLink:
        std::filesystem::create_symlink(target, path);
        break;
      case Alias::kHardLink:
        std::filesystem::create_hard_link(target, path);
        break;
    }
    return path;
  }

  // The files and links of the profile's folder.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_profile.Root())) {
      if (entry.is_regular_file() || entry.is_symlink()) {
        names.push_back(entry.path().filename().string());
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string SignFile(const std::string& file, const std::string& sig) {
    BSTR res = nullptr;
    EXPECT_EQ(
        m_signer->signFile(NewBstr(file).Get(), NewBstr(sig).Get(), NewBstr(m_chain.Id()).Get(),
                           VARIANT_TRUE, NewBstr("").Get(), &res),
        S_OK)
        << ErrorDescription();
    return TakeAnsi(res);
  }
  std::string BatchSign(const std::string& file, const std::string& sig) {
    BSTR res = nullptr;
    EXPECT_EQ(m_signer->beforeBatchSigning(NewBstr(m_chain.Id()).Get(), VARIANT_TRUE, VARIANT_TRUE,
                                           NewBstr("").Get(), &res),
              S_OK);
    EXPECT_EQ(TakeAnsi(res), "");
    EXPECT_EQ(m_signer->batchSign(NewBstr(m_chain.Id()).Get(), NewBstr(file).Get(),
                                  NewBstr(sig).Get(), &res),
              S_OK)
        << ErrorDescription();
    const std::string answer = TakeAnsi(res);
    EXPECT_EQ(m_signer->afterBatchSigning(NewBstr(m_chain.Id()).Get()), S_OK);
    return answer;
  }
  std::string SignWithPfx(const std::string& file, const std::string& sig) {
    BSTR res = nullptr;
    EXPECT_EQ(m_signer->signFileWithPfx(NewBstr(file).Get(), NewBstr(sig).Get(),
                                        NewBstr(Path("signer.pfx")).Get(), NewBstr(kPassword).Get(),
                                        &res),
              S_OK)
        << ErrorDescription();
    return TakeAnsi(res);
  }
  std::string Merge(const std::string& result, const std::string& first,
                    const std::string& second) {
    BSTR res = nullptr;
    EXPECT_EQ(m_signer->mergeDetachedSign(NewBstr(result).Get(), NewBstr(first).Get(),
                                          NewBstr(second).Get(), &res),
              S_OK)
        << ErrorDescription();
    return TakeAnsi(res);
  }
  std::string PutTimeStamp(const std::string& file, const std::string& destination) {
    BSTR res = nullptr;
    EXPECT_EQ(m_signer->putTimeStamp(NewBstr(file).Get(), NewBstr(m_tsa.Url()).Get(), VARIANT_FALSE,
                                     NewBstr(destination).Get(), &res),
              S_OK)
        << ErrorDescription();
    return TakeAnsi(res);
  }

  TemporaryProfile m_profile;
  InstalledChain m_chain{m_profile, KeyType::kGost2012_256};
  LoadedServer m_server;
  ComPtr<Isigner> m_signer = m_server.Create<Isigner>(CLSID_signer, IID_Isigner);
  TimeStampServer m_tsa;
  const Bytes m_document = Document(5000);
  const Bytes m_pfx = MakePfx(
      m_chain.signer, {m_chain.issuer.Certificate(), m_chain.root.Certificate()}, kPassword);
};

// A signing whose signature would go over a file it reads: "87", the
// code of ERROR_INVALID_PARAMETER, and that file as it was.
struct Refusal {
  const char* member;
  std::function<std::string(SameFile&)> call;
  const char* kept;  // the file read, named in the profile's folder
  bool through_links_only = false;
};

TEST_P(SameFile, SigningOverWhatItReadsIsRefused) {
  const Refusal refusals[] = {
      {"signFile", [](SameFile& t) { return t.SignFile(t.Path("doc"), t.AliasOf(t.Path("doc"))); },
       "doc"},
      {"batchSign",
       [](SameFile& t) { return t.BatchSign(t.Path("doc"), t.AliasOf(t.Path("doc"))); }, "doc"},
      {"signFileWithPfx over the document",
       [](SameFile& t) { return t.SignWithPfx(t.Path("doc"), t.AliasOf(t.Path("doc"))); }, "doc"},
      {"signFileWithPfx over the PFX",
       [](SameFile& t) { return t.SignWithPfx(t.Path("doc"), t.AliasOf(t.Path("signer.pfx"))); },
       "signer.pfx"},
      // The extension's signature "doc.sig" is a link to the document.
      {"signFileWithPfx by extension",
       [](SameFile& t) {
         t.AliasOf(t.Path("doc"), "doc.sig");
         return t.SignWithPfx(t.Path("doc"), ".sig");
       },
       "doc", true},
  };
  for (const Refusal& refusal : refusals) {
    if (refusal.through_links_only && GetParam() == Alias::kSamePath) continue;
    SCOPED_TRACE(refusal.member);
    const std::vector<std::string> before = Files();
    const Bytes kept = FileOctets(Path(refusal.kept));
    EXPECT_EQ(refusal.call(*this), "87");
    EXPECT_EQ(FileOctets(Path(refusal.kept)), kept);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(Path("doc"))));
    const std::vector<std::string> after = Files();
    // Only the alias the case made, nothing written beside it.
    for (const std::string& name : after) {
      EXPECT_TRUE(std::find(before.begin(), before.end(), name) != before.end() ||
                  name == "alias" || name == "doc.sig")
          << name;
    }
    for (const char* alias : {"alias", "doc.sig"}) std::filesystem::remove(Path(alias));
  }
}

// The result of a merge may be an input: both are read whole first. The
// result holds both signers; it replaces the input, through a link the file
// the link leads to, while another hard link of the input keeps it as it was.
TEST_P(SameFile, AMergeIntoItsInputKeepsEverySigner) {
  ASSERT_EQ(SignFile(Path("doc"), Path("first.sig")), "");
  ASSERT_EQ(SignWithPfx(Path("doc"), Path("second.sig")), "");
  const Bytes first = FileOctets(Path("first.sig"));
  const std::string result = AliasOf(Path("first.sig"));
  EXPECT_EQ(Merge(result, Path("first.sig"), Path("second.sig")), "");
  const Bytes merged = FileOctets(result);
  EXPECT_EQ(Decoded(merged).SignerCount(), 2u);
  EXPECT_EQ(Decoded(merged).EncodedSigner(0), Decoded(first).EncodedSigner(0));
  EXPECT_EQ(FileOctets(Path("first.sig")), GetParam() == Alias::kHardLink ? first : merged);
  EXPECT_EQ(FileOctets(Path("doc")), m_document);
}

// A time-stamp whose destination is its source stamps it in place, as the
// merge replaces its input.
TEST_P(SameFile, ATimeStampIntoItsSourceStampsIt) {
  ASSERT_EQ(SignFile(Path("doc"), Path("doc.p7s")), "");
  const Bytes plain = FileOctets(Path("doc.p7s"));
  const std::string destination = AliasOf(Path("doc.p7s"));
  EXPECT_EQ(PutTimeStamp(Path("doc.p7s"), destination), "");
  const Bytes stamped = FileOctets(destination);
  EXPECT_EQ(TokenCount(stamped), 1u);
  EXPECT_EQ(Decoded(stamped).SignerCount(), 1u);
  EXPECT_EQ(FileOctets(Path("doc.p7s")), GetParam() == Alias::kHardLink ? plain : stamped);
}

INSTANTIATE_TEST_SUITE_P(Signer, SameFile,
                         ::testing::Values(Alias::kSamePath, Alias::kSymbolicLink,
                                           Alias::kHardLink),
                         [](const auto& test) { return std::string(NameOf(test.param)); });

}  // namespace
}  // namespace varnock::testing
