// getString against hostile servers on 127.0.0.1: a body that never ends, a
// length that lies, a drip that never finishes. Each call runs in a child
// process whose peak resident memory (VmHWM, reset before the call) is read
// from /proc: the text and its wide form are all it may hold at once, and
// memory that runs out is E_OUTOFMEMORY with the system's text.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "helper/helper_interface.h"
#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "platform/ole/bstr_text.h"
#include "platform/ole/owned_bstr.h"
#include "tests/support/child_process.h"
#include "tests/support/loaded_server.h"
#include "tests/support/temporary_profile.h"

namespace varnock::testing {
namespace {

constexpr std::size_t kMiB = 1 << 20;

// Writes all of `octets`; false once the peer has gone.
bool SendAll(int fd, std::string_view octets) {
  while (!octets.empty()) {
    const ssize_t sent = ::send(fd, octets.data(), octets.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    octets.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// A loopback server that answers each request by running one behaviour on
// its connection, until the behaviour returns or the server stops.
class HostileServer {
 public:
  using Behaviour = std::function<void(int fd, const std::atomic<bool>& stopping)>;

  explicit HostileServer(Behaviour behaviour) : m_behaviour(std::move(behaviour)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listener, 4) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~HostileServer() {
    m_stopping = true;
    m_thread.join();
    ::close(m_listener);
  }
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/body"; }

 private:
  // Whether `fd` has something to read within a short wait.
  static bool Readable(int fd) {
    pollfd wanted{fd, POLLIN, 0};
    return ::poll(&wanted, 1, 20) > 0;
  }

  void Serve() {
    while (!m_stopping) {
      if (!Readable(m_listener)) continue;
      const int connection = ::accept(m_listener, nullptr, nullptr);
      if (connection < 0) continue;
      std::string request;
      char buffer[4096];
      while (!m_stopping && request.find("\r\n\r\n") == std::string::npos) {
        if (!Readable(connection)) continue;
        const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
        if (count <= 0) break;
        request.append(buffer, static_cast<std::size_t>(count));
      }
      if (!m_stopping) m_behaviour(connection, m_stopping);
      ::close(connection);
    }
  }

  Behaviour m_behaviour;
  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::thread m_thread;
};

// `piece` over and over in blocks of about 64 KiB.
std::string Block(const std::string& piece) {
  std::string block;
  while (block.size() < 64 * 1024) block += piece;
  return block;
}

// A 200 response whose body is `count` times `piece`, announced with its
// length or ended by closing the connection.
HostileServer::Behaviour Body(std::string piece, std::size_t count, bool with_length) {
  return [=](int fd, const std::atomic<bool>& stopping) {
    std::string head = "HTTP/1.0 200 OK\r\n";
    if (with_length) head += "Content-Length: " + std::to_string(piece.size() * count) + "\r\n";
    if (!SendAll(fd, head + "\r\n")) return;
    const std::string block = Block(piece);
    const std::size_t per_block = block.size() / piece.size();
    for (std::size_t left = count; left > 0 && !stopping;) {
      const std::size_t pieces = std::min(left, per_block);
      if (!SendAll(fd, std::string_view(block).substr(0, pieces * piece.size()))) return;
      left -= pieces;
    }
  };
}

// A body without a length that never ends.
void Endless(int fd, const std::atomic<bool>& stopping) {
  const std::string block = Block("x");
  if (!SendAll(fd, "HTTP/1.0 200 OK\r\n\r\n")) return;
  while (!stopping && SendAll(fd, block)) {
  }
}

// A length of 2^62 octets, 1 MiB of them, and then the end of the
// connection or, `then_silent`, nothing more until the server stops.
HostileServer::Behaviour LengthLie(bool then_silent) {
  return [=](int fd, const std::atomic<bool>& stopping) {
    if (!SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 4611686018427387904\r\n\r\n") ||
        !SendAll(fd, std::string(kMiB, 'l'))) {
      return;
    }
    while (then_silent && !stopping) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
}

// One octet at a time, each soon enough to keep the receive time-out away.
void Drip(int fd, const std::atomic<bool>& stopping) {
  if (!SendAll(fd, "HTTP/1.0 200 OK\r\n\r\n")) return;
  while (!stopping && SendAll(fd, "d")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A number of kB from /proc/self/status ("VmHWM", "VmRSS", "VmSize").
std::size_t StatusKib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stoul(line.substr(field.size() + 1));
  }
  return 0;
}

struct HostileCase {
  const char* name;
  std::function<HostileServer::Behaviour()> behaviour;
  // The text the call answers: `count` times `wide`; none when it fails.
  std::u16string wide;
  std::size_t count = 0;
  HRESULT result = S_OK;
  std::string description;
  // The peak may grow by this many octets over the resident set before the call.
  std::size_t most_growth = 0;
  // The address space the call may add to what the process has, if bounded.
  std::optional<std::size_t> address_space;
  std::optional<std::string> timeouts;  // VARNOCK_HTTP_TIMEOUTS
};

std::string SendError(DWORD code) {
  return "Ошибка отправки или получения данных с сервера . Код ошибки " + std::to_string(code);
}

constexpr char kOutOfMemory[] =
    "Not enough memory resources are available to complete this operation.";

// What the text and its wide form take, with room for the rest of the call.
std::size_t TextAndWide(std::size_t octets) {
  return octets * 16 / 5 + 16 * kMiB;
}

class HostileServers : public ::testing::TestWithParam<HostileCase> {
 protected:
  TemporaryProfile m_profile;
  LoadedServer m_loaded;
  ComPtr<Ihelper> m_helper = m_loaded.Create<Ihelper>(CLSID_helper, IID_Ihelper);
};

TEST_P(HostileServers, GetStringHoldsTheTextAndItsWideFormAtMost) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps what is freed and bounds allocations itself: "
                  "neither the peak memory nor an address-space limit tells of the code here";
#endif
  const HostileCase& c = GetParam();
  HostileServer server(c.behaviour());
  const ChildOutcome outcome = RunInChild([&] {
    if (c.timeouts) ::setenv("VARNOCK_HTTP_TIMEOUTS", c.timeouts->c_str(), 1);
    if (c.address_space) {
      const rlim_t limit = StatusKib("VmSize") * 1024 + *c.address_space;
      const rlimit bound{limit, limit};
      if (::setrlimit(RLIMIT_AS, &bound) != 0) return std::string("setrlimit failed");
    }
    const OwnedBstr url(BstrFromAnsi(server.Url()));
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const std::size_t before = StatusKib("VmRSS");
    OwnedBstr res;
    const HRESULT result = m_helper->getString(url.Get(), res.Receive());
    const std::size_t growth = (StatusKib("VmHWM") - before) * 1024;
    std::string description;
    ComPtr<IErrorInfo> info;
    if (result != S_OK && GetErrorInfo(0, info.Receive()) == S_OK && info) {
      BSTR text = nullptr;
      info->GetDescription(&text);
      description = TakeAnsi(text);
    }
    const std::u16string_view answer = BstrView(res.Get());
    bool expected = answer.size() == c.wide.size() * c.count;
    for (std::size_t at = 0; expected && at < answer.size(); at += c.wide.size()) {
      expected = answer.substr(at, c.wide.size()) == c.wide;
    }
    std::ostringstream report;
    report << result << "\n" << expected << "\n" << growth << "\n" << description;
    return report.str();
  });
  ASSERT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0) << outcome.answer;
  std::istringstream report(outcome.answer);
  HRESULT result = 0;
  bool expected = false;
  std::size_t growth = 0;
  std::string description;
  report >> result >> expected >> growth;
  report.ignore(1);
  std::getline(report, description);
  EXPECT_EQ(result, c.result) << description;
  EXPECT_EQ(description, c.description);
  EXPECT_TRUE(expected) << "the text is the body, the whole of it";
  EXPECT_LE(growth, c.most_growth) << "peak growth in MiB: " << growth / kMiB;
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, HostileServers,
    ::testing::Values(HostileCase{.name = "AsciiBodyWithItsLength",
                                  .behaviour = [] { return Body("Abc1", 16 * kMiB, true); },
                                  .wide = u"Abc1",
                                  .count = 16 * kMiB,
                                  .most_growth = TextAndWide(64 * kMiB)},
                      HostileCase{.name = "CyrillicBodyEndedByClosing",
                                  .behaviour = [] { return Body("я", 32 * kMiB, false); },
                                  .wide = u"я",
                                  .count = 32 * kMiB,
                                  .most_growth = TextAndWide(64 * kMiB)},
                      // Each octet becomes U+FFFD through the code page converter,
                      // which takes its time over each: a smaller body.
                      HostileCase{.name = "OctetsThatAreNoUtf8",
                                  .behaviour = [] { return Body("\xFF", 16 * kMiB, true); },
                                  .wide = u"\uFFFD",
                                  .count = 16 * kMiB,
                                  .most_growth = TextAndWide(16 * kMiB)},
                      HostileCase{.name = "EndlessBodyInBoundedMemory",
                                  .behaviour = [] { return HostileServer::Behaviour(Endless); },
                                  .result = E_OUTOFMEMORY,
                                  .description = kOutOfMemory,
                                  .most_growth = 256 * kMiB,
                                  .address_space = 256 * kMiB},
                      // 96 MiB of text fit, its wide form beside it does not.
                      HostileCase{.name = "WideFormBeyondBoundedMemory",
                                  .behaviour = [] { return Body("w", 96 * kMiB, true); },
                                  .result = E_OUTOFMEMORY,
                                  .description = kOutOfMemory,
                                  .most_growth = 256 * kMiB,
                                  .address_space = 256 * kMiB},
                      // Nothing is set aside for what the length announces.
                      HostileCase{.name = "LengthLieThenClosed",
                                  .behaviour = [] { return LengthLie(false); },
                                  .result = E_UNEXPECTED,
                                  .description = SendError(ERROR_INTERNET_CONNECTION_ABORTED),
                                  .most_growth = TextAndWide(kMiB)},
                      HostileCase{.name = "LengthLieThenSilent",
                                  .behaviour = [] { return LengthLie(true); },
                                  .result = E_UNEXPECTED,
                                  .description = SendError(ERROR_INTERNET_TIMEOUT),
                                  .most_growth = TextAndWide(kMiB),
                                  .timeouts = "5000,1000,1500"},
                      HostileCase{.name = "SlowDripEndsAtTheTotalTimeOut",
                                  .behaviour = [] { return HostileServer::Behaviour(Drip); },
                                  .result = E_UNEXPECTED,
                                  .description = SendError(ERROR_INTERNET_TIMEOUT),
                                  .most_growth = TextAndWide(kMiB),
                                  .timeouts = "5000,1000,1500"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace varnock::testing
