// putTimeStamp and signFile's time-stamp through the loaded library: the
// stamped files the peer accepts, every refusal's text, and files left as
// they were when no token comes.
#include <gtest/gtest.h>

#include <filesystem>

#include "signer_test_support.h"
#include "tests/support/time_stamp_server.h"

namespace varnock::testing {
namespace {

using platform::crypt::testing::Document;
using platform::crypt::testing::PeerAccepts;
using Answer = TimeStampServer::Answer;

constexpr char kTokenAttribute[] = "1.2.840.113549.1.9.16.2.14";

std::size_t TokenCount(const Bytes& signature) {
  platform::crypt::SignedMessage message;
  EXPECT_TRUE(message.Update(signature, true));
  const auto signer = message.Signer(0);
  if (!signer) return 0;
  return static_cast<std::size_t>(std::count_if(
      signer->unauthenticated_attributes.begin(), signer->unauthenticated_attributes.end(),
      [](const auto& attribute) { return attribute.oid == kTokenAttribute; }));
}

class PutTimeStamp : public ::testing::Test {
 protected:
  std::string Sign(const std::string& tss) {
    BSTR res = nullptr;
    EXPECT_EQ(
        m_signer->signFile(NewBstr(Path("document")).Get(), NewBstr(Path("document.p7s")).Get(),
                           NewBstr(m_chain.Id()).Get(), VARIANT_TRUE, NewBstr(tss).Get(), &res),
        S_OK);
    return TakeAnsi(res);
  }
  std::string Put(const std::string& file, const std::string& url, bool secondary = false,
                  const std::string& destination = "") {
    BSTR res = nullptr;
    EXPECT_EQ(m_signer->putTimeStamp(NewBstr(file).Get(), NewBstr(url).Get(),
                                     secondary ? VARIANT_TRUE : VARIANT_FALSE,
                                     NewBstr(destination).Get(), &res),
              S_OK);
    return TakeAnsi(res);
  }
  std::string Path(const std::string& name) const { return m_profile.PathFor(name); }

  TemporaryProfile m_profile;
  InstalledChain m_chain{m_profile, KeyType::kGost2012_256};
  LoadedServer m_server;
  ComPtr<Isigner> m_signer = m_server.Create<Isigner>(CLSID_signer, IID_Isigner);
  TimeStampServer m_tsa;
  Bytes m_document = Document(3000);
};

TEST_F(PutTimeStamp, SignFileWithAServerWritesTheStampedSignature) {
  WriteFile(Path("document"), m_document);
  ASSERT_EQ(Sign(m_tsa.Url()), "");
  const Bytes signature = FileOctets(Path("document.p7s"));
  EXPECT_EQ(TokenCount(signature), 1u);
  EXPECT_TRUE(PeerAccepts(m_profile, signature, m_document, {&m_chain.root}));
  EXPECT_EQ(m_tsa.Requests().size(), 1u);
}

TEST_F(PutTimeStamp, SignFileWithoutATokenWritesNothing) {
  WriteFile(Path("document"), m_document);
  m_tsa.SetAnswer(Answer::kRejection);
  EXPECT_EQ(Sign(m_tsa.Url()), "Ошибка получения штампа времени \"" + m_tsa.Url() +
                                   "\" при подписании файла: \"" + Path("document") + "\".");
  EXPECT_FALSE(std::filesystem::exists(Path("document.p7s")));
}

TEST_F(PutTimeStamp, StampsInPlaceOrIntoTheDestination) {
  WriteFile(Path("document"), m_document);
  ASSERT_EQ(Sign(""), "");
  const Bytes plain = FileOctets(Path("document.p7s"));
  EXPECT_EQ(Put(Path("document.p7s"), m_tsa.Url(), false, Path("stamped.sig")), "");
  EXPECT_EQ(FileOctets(Path("document.p7s")), plain);
  const Bytes stamped = FileOctets(Path("stamped.sig"));
  EXPECT_EQ(TokenCount(stamped), 1u);
  EXPECT_TRUE(PeerAccepts(m_profile, stamped, m_document, {&m_chain.root}));

  EXPECT_EQ(Put(Path("document.p7s"), m_tsa.Url()), "");
  EXPECT_EQ(TokenCount(FileOctets(Path("document.p7s"))), 1u);
  EXPECT_EQ(m_tsa.Requests().size(), 2u);
}

TEST_F(PutTimeStamp, AStampedSignatureGetsASecondTokenOnlyWhenAsked) {
  WriteFile(Path("document"), m_document);
  ASSERT_EQ(Sign(m_tsa.Url()), "");
  const Bytes stamped = FileOctets(Path("document.p7s"));
  EXPECT_EQ(Put(Path("document.p7s"), m_tsa.Url(), false, Path("copy.sig")), "");
  EXPECT_EQ(FileOctets(Path("copy.sig")), stamped);
  EXPECT_EQ(m_tsa.Requests().size(), 1u) << "no request for a stamped signature";
  EXPECT_EQ(Put(Path("document.p7s"), m_tsa.Url(), true), "");
  EXPECT_EQ(TokenCount(FileOctets(Path("document.p7s"))), 2u);
}

TEST_F(PutTimeStamp, RefusalsAnswerTheirTexts) {
  WriteFile(Path("document"), m_document);
  ASSERT_EQ(Sign(""), "");
  EXPECT_EQ(Put(Path("document.p7s"), " \t\r\n"), "Не задан URL сервера штампов времени.");
  EXPECT_EQ(Put(Path("missing.sig"), m_tsa.Url()),
            "Файл подписи не найден: \"" + Path("missing.sig") + "\".");
  // Base64 text is no DER signature.
  WriteFile(Path("text.sig"), Bytes{'M', 'I', 'I', 'B'});
  EXPECT_EQ(Put(Path("text.sig"), m_tsa.Url()),
            "Ошибка получения штампа времени: \"" + m_tsa.Url() + "\".");
  EXPECT_TRUE(m_tsa.Requests().empty());
}

TEST_F(PutTimeStamp, OneFailureForEveryServerThatGivesNoToken) {
  const ScopedEnvironment timeouts("VARNOCK_HTTP_TIMEOUTS", "1000,1000,500");
  WriteFile(Path("document"), m_document);
  ASSERT_EQ(Sign(""), "");
  const Bytes plain = FileOctets(Path("document.p7s"));
  const ClosedLoopbackPort closed;
  const std::string down = closed.Origin() + "/tsa";
  EXPECT_EQ(Put(Path("document.p7s"), down), "Ошибка получения штампа времени: \"" + down + "\".");
  for (const Answer answer : {Answer::kShort, Answer::kRejection, Answer::kNotSignedData,
                              Answer::kGarbage, Answer::kNothing}) {
    m_tsa.SetAnswer(answer);
    // The URL is used as given, a blank at its end included.
    const std::string url = m_tsa.Url() + " ";
    EXPECT_EQ(Put(Path("document.p7s"), url), "Ошибка получения штампа времени: \"" + url + "\".");
    EXPECT_EQ(FileOctets(Path("document.p7s")), plain);
  }
}

}  // namespace
}  // namespace varnock::testing
