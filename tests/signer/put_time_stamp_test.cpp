// putTimeStamp and signFile's time-stamp through the loaded library: the
// stamped files the peer accepts, every refusal's text, files left as they
// were when no token comes, and concurrent stamps of one file refused.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "signer_test_support.h"
#include "tests/host/run_varnock.h"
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

// A time-stamp server that holds each answer until it is let go, and says
// when a request has come.
class HeldAnswers {
 public:
  explicit HeldAnswers(TimeStampServer& tsa) : m_tsa(tsa) {
    tsa.SetResponder([this, &tsa](const Bytes& request) {
      std::unique_lock lock(m_mutex);
      m_asked = true;
      m_changed.notify_all();
      m_changed.wait(lock, [this] { return m_released; });
      return tsa.Respond(request, Answer::kToken);
    });
  }
  ~HeldAnswers() { m_tsa.SetAnswer(Answer::kToken); }
  HeldAnswers(const HeldAnswers&) = delete;
  HeldAnswers& operator=(const HeldAnswers&) = delete;
  // Waits until a request has come or `done` says none will.
  void WaitForARequest(const std::atomic<bool>& done) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_asked || done; });
  }
  void Release() {
    const std::lock_guard lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
  }
  // Wakes WaitForARequest to look at its `done` again.
  void Notify() {
    const std::lock_guard lock(m_mutex);
    m_changed.notify_all();
  }

 private:
  TimeStampServer& m_tsa;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_asked = false;
  bool m_released = false;
};

// Stamps of one signature in place at once, from threads of this process
// and from other processes: while the first holds it, waiting for its token,
// each other one is refused as being used by another process and asks the
// server nothing, through whichever name it reaches the file; the first's
// token is the one the signature ends with, and afterwards the file is free.
TEST_F(PutTimeStamp, ConcurrentStampsInPlaceRefuseAllButTheOneThatHoldsIt) {
  WriteFile(Path("document"), m_document);
  ASSERT_EQ(Sign(""), "");
  const std::string signature = Path("document.p7s");
  std::filesystem::create_symlink(signature, Path("link.p7s"));
  std::filesystem::create_hard_link(signature, Path("hard.p7s"));

  HeldAnswers answers(m_tsa);
  std::atomic<bool> first_done = false;
  std::string first;
  std::thread holder([&] {
    first = Put(signature, m_tsa.Url());
    first_done = true;
    answers.Notify();
  });
  answers.WaitForARequest(first_done);
  if (first_done) {
    holder.join();
    FAIL() << "the first stamp asked for no token: " << first;
  }

  const std::string in_use =
      "\". The process cannot access the file because it is being used by another process";
  struct Writer {
    std::string file, destination, shown;
  };
  const Writer threads[] = {
      {signature, "", signature},
      {Path("link.p7s"), "", Path("link.p7s")},
      {signature, Path("hard.p7s"), Path("hard.p7s")},
  };
  std::vector<std::thread> writers;
  for (const Writer& writer : threads) {
    writers.emplace_back([&] {
      const ComPtr<Isigner> other = m_server.Create<Isigner>(CLSID_signer, IID_Isigner);
      BSTR res = nullptr;
      EXPECT_EQ(other->putTimeStamp(NewBstr(writer.file).Get(), NewBstr(m_tsa.Url()).Get(),
                                    VARIANT_FALSE, NewBstr(writer.destination).Get(), &res),
                E_UNEXPECTED);
      EXPECT_EQ(ErrorDescription(), "Cannot open file \"" + writer.shown + in_use);
    });
  }
  for (int i = 0; i < 4; ++i) {
    writers.emplace_back([&] {
      // A profile each: the runs of one share their output files.
      const test::VarnockProfile process;
      const test::Outcome outcome =
          process.Run({"call", "signer", "putTimeStamp", signature, m_tsa.Url(), "False", ""});
      EXPECT_EQ(outcome.exit_code, 1);
      EXPECT_NE(outcome.err.find("Cannot open file \"" + signature + in_use), std::string::npos)
          << outcome.err;
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(m_tsa.Requests().size(), 1u) << "only the first asked for a token";

  answers.Release();
  holder.join();
  EXPECT_EQ(first, "");
  const Bytes stamped = FileOctets(signature);
  EXPECT_EQ(TokenCount(stamped), 1u);
  EXPECT_TRUE(PeerAccepts(m_profile, stamped, m_document, {&m_chain.root}));
  EXPECT_EQ(Put(signature, m_tsa.Url(), true), "");
  EXPECT_EQ(TokenCount(FileOctets(signature)), 2u);
}

}  // namespace
}  // namespace varnock::testing
