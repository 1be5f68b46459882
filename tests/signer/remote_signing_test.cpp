// signURI of the loaded library's signer: a document from a path or the
// local server signed as signFile signs it, the signature delivered with
// the headers asked for, and the private working files gone on every path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>

#include "frame/file_operations.h"
#include "signer_test_support.h"
#include "tests/support/private_tmpfs.h"
#include "tests/support/test_http_server.h"

namespace varnock::testing {
namespace {

using platform::crypt::testing::Document;
using platform::crypt::testing::PeerAccepts;

// The modes of the files in a folder, taken while the server answers.
struct FolderModes {
  std::mutex mutex;
  std::vector<unsigned> modes;

  void Take(const std::string& folder) {
    std::lock_guard lock(mutex);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      struct stat status;
      if (::stat(entry.path().c_str(), &status) == 0) modes.push_back(status.st_mode & 0777);
    }
  }
};

class SignURI : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return m_profile.PathFor(name); }

  HRESULT Call(const std::string& uri, const std::string& sign_uri, const std::string& signer,
               const std::string& uri_headers = "", const std::string& sign_uri_headers = "") {
    return m_signer->signURI(NewBstr(uri).Get(), NewBstr(sign_uri).Get(), NewBstr(signer).Get(),
                             VARIANT_TRUE, NewBstr(uri_headers).Get(),
                             NewBstr(sign_uri_headers).Get(), NewBstr("").Get());
  }

  TemporaryProfile m_profile;
  LoadedServer m_loaded;
  ComPtr<Isigner> m_signer = m_loaded.Create<Isigner>(CLSID_signer, IID_Isigner);
  const InstalledChain m_chain{m_profile, KeyType::kGost2012_256};
  const Bytes m_document = Document(20000);
  const std::string m_working = LibraryTempFolder("") + "VarnockURI";
  FolderModes m_modes;
  TestHttpServer m_server{[this](const HttpExchange& request) {
    m_modes.Take(m_working);
    if (request.method == "GET") {
      return HttpReply{.body = std::string(m_document.begin(), m_document.end())};
    }
    return HttpReply{.status = 204};
  }};
};

TEST_F(SignURI, FromAPathToAPathSignsAsSignFile) {
  WriteFile(Path("doc"), m_document);
  ASSERT_EQ(Call(Path("doc"), Path("out/doc.sig"), m_chain.Id()), E_UNEXPECTED)
      << "the signature's folder is not created";
  ASSERT_EQ(Call(Path("doc"), Path("doc.sig"), m_chain.Id()), S_OK) << ErrorDescription();
  BSTR res = nullptr;
  ASSERT_EQ(m_signer->signFile(NewBstr(Path("doc")).Get(), NewBstr(Path("direct.sig")).Get(),
                               NewBstr(m_chain.Id()).Get(), VARIANT_TRUE, NewBstr("").Get(), &res),
            S_OK);
  ASSERT_EQ(TakeAnsi(res), "");
  const Bytes signature = FileOctets(Path("doc.sig"));
  EXPECT_EQ(EmbeddedCertificates(signature), EmbeddedCertificates(FileOctets(Path("direct.sig"))));
  EXPECT_TRUE(PeerAccepts(m_profile, signature, m_document, {&m_chain.root}));
  EXPECT_FALSE(std::filesystem::exists(m_working)) << "the working folder is removed";
}

TEST_F(SignURI, FromAndToTheServerWithTheHeadersAsked) {
  ASSERT_EQ(Call(m_server.Origin() + "/doc?id=1", m_server.Origin() + "/sig", m_chain.Id(),
                 "X-Document=1\r\nX-Empty=\nX-Second=два", "X-Signature=abc=d\r\n"),
            S_OK)
      << ErrorDescription();
  const auto requests = m_server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/doc?id=1");
  EXPECT_EQ(requests[0].Header("X-Document"), "1");
  EXPECT_EQ(requests[0].Header("X-Second"), "два");
  EXPECT_FALSE(requests[0].Header("X-Empty"));
  EXPECT_FALSE(requests[0].Header("X-Signature"));
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].Header("X-Signature"), "abc=d");
  EXPECT_FALSE(requests[1].Header("X-Document"));
  const Bytes signature(requests[1].body.begin(), requests[1].body.end());
  EXPECT_TRUE(PeerAccepts(m_profile, signature, m_document, {&m_chain.root}));
  // While the server answered, every working file was private: the content
  // file and the signature file, each time (the content fetched goes to an
  // unnamed file, which no listing shows).
  EXPECT_EQ(m_modes.modes, std::vector<unsigned>(4, 0600));
  EXPECT_FALSE(std::filesystem::exists(m_working));
}

TEST_F(SignURI, ARefusedSigningDeliversNothingAndLeavesNoWorkingFiles) {
  WriteFile(Path("doc"), m_document);
  // A file of the working folder that is not this call's stays as it was.
  std::filesystem::create_directories(m_working);
  WriteFile(m_working + "/other", std::string("not ours"));
  for (const std::string& destination : {Path("doc.sig"), m_server.Origin() + "/sig"}) {
    SCOPED_TRACE(destination);
    ASSERT_EQ(Call(Path("doc"), destination, "#00000000000000000000000000000000"), E_UNEXPECTED);
    const std::string error = ErrorDescription();
    EXPECT_TRUE(error.starts_with("Cannot open file \"" + m_working + "/Varnock")) << error;
    EXPECT_TRUE(error.ends_with("\". The system cannot find the file specified")) << error;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("doc.sig")));
  EXPECT_TRUE(m_server.Requests().empty());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_working), {}), 1);

  // Another scheme is refused before anything is fetched or made.
  ASSERT_EQ(Call("https://127.0.0.1:" + std::to_string(m_server.Port()) + "/doc", Path("doc.sig"),
                 m_chain.Id()),
            E_UNEXPECTED);
  EXPECT_NE(ErrorDescription().find("\"https\""), std::string::npos);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_working), {}), 1);
}

// The working files are this library's own: a working folder whose path
// happens to hold "://" still holds files, not locations to judge again.
TEST_F(SignURI, WorkingFilesUnderAPathThatReadsAsAUrlAreFiles) {
  WriteFile(Path("doc"), m_document);
  const ScopedEnvironment data_home("XDG_DATA_HOME", Path("data:") + "//home");
  ASSERT_EQ(Call(Path("doc"), Path("doc.sig"), m_chain.Id()), S_OK) << ErrorDescription();
  EXPECT_TRUE(PeerAccepts(m_profile, FileOctets(Path("doc.sig")), m_document, {&m_chain.root}));
  EXPECT_FALSE(std::filesystem::exists(Path("data:/home/VarnockURI")));
}

// The folder has room for one new file only: the content file is made, the
// signature file cannot be, and the content file must not stay behind.
TEST_F(SignURI, AWorkingFileThatCannotBeMadeLeavesNoOtherBehind) {
  WriteFile(Path("doc"), m_document);
  std::filesystem::create_directories(m_working);
  const auto answer = InPrivateTmpfs(m_working, "1m,nr_inodes=2", false, [&] {
    std::string report = std::to_string(Call(Path("doc"), Path("doc.sig"), m_chain.Id()));
    for (const auto& entry : std::filesystem::directory_iterator(m_working)) {
      report += " " + entry.path().filename().string();
    }
    return report;
  });
  if (!answer) GTEST_SKIP() << "no private tmpfs for an unprivileged process";
  EXPECT_EQ(*answer, std::to_string(E_UNEXPECTED));
  EXPECT_FALSE(std::filesystem::exists(Path("doc.sig")));
}

}  // namespace
}  // namespace varnock::testing
