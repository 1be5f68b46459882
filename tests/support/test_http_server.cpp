// The test server over cpp-httplib, on a thread of its own.
#include "tests/support/test_http_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace varnock::testing {

std::optional<std::string> HttpExchange::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (::strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return std::nullopt;
}

struct TestHttpServer::State {
  std::unique_ptr<httplib::Server> server;
  Handler handler;
  int port = 0;
  bool tls = false;
  std::thread thread;
  mutable std::mutex mutex;
  std::condition_variable stopping_changed;
  bool stopping = false;
  std::vector<HttpExchange> requests;

  // Waits up to `delay` (for ever when none); false when the server stops.
  bool Wait(std::optional<std::chrono::milliseconds> delay) {
    std::unique_lock lock(mutex);
    const auto stop = [&] { return stopping; };
    if (delay) return !stopping_changed.wait_for(lock, *delay, stop);
    stopping_changed.wait(lock, stop);
    return false;
  }

  void Serve(const httplib::Request& request, httplib::Response& response) {
    HttpExchange exchange{request.method, request.target, request.version, {}, request.body};
    for (const auto& [key, value] : request.headers) {
      // cpp-httplib adds the peer's addresses as headers of its own.
      if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" ||
          key == "LOCAL_PORT") {
        continue;
      }
      exchange.headers.emplace_back(key, value);
    }
    {
      const std::lock_guard lock(mutex);
      requests.push_back(exchange);
    }
    HttpReply reply = handler(exchange);
    if (reply.silent) {
      Wait(std::nullopt);
      return;
    }
    if (reply.delay.count() > 0 && !Wait(reply.delay)) return;
    response.status = reply.status;
    for (const auto& [key, value] : reply.headers) response.set_header(key, value);
    if (reply.cut_after) {
      auto body = std::make_shared<std::string>(std::move(reply.body));
      const std::size_t cut = *reply.cut_after;
      response.set_content_provider(
          body->size(), "application/octet-stream",
          [body, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset >= cut) return false;
            sink.write(body->data() + offset, cut - offset);
            return true;
          });
      return;
    }
    response.body = std::move(reply.body);
  }
};

TestHttpServer::TestHttpServer(Handler handler, const TlsIdentity* tls)
    : m_state(std::make_unique<State>()) {
  State& state = *m_state;
  state.handler = std::move(handler);
  if (tls != nullptr) {
    state.server = std::make_unique<httplib::SSLServer>(tls->certificate.Native(),
                                                        tls->certificate.Key()->Native());
    state.tls = true;
  } else {
    state.server = std::make_unique<httplib::Server>();
  }
  const auto serve = [&state](const httplib::Request& request, httplib::Response& response) {
    state.Serve(request, response);
  };
  state.server->Get(".*", serve);
  state.server->Post(".*", serve);
  state.server->Put(".*", serve);
  state.server->Delete(".*", serve);
  state.port = state.server->bind_to_any_port("127.0.0.1");
  if (state.port <= 0) throw std::runtime_error("the test server cannot bind 127.0.0.1");
  state.thread = std::thread([&state] { state.server->listen_after_bind(); });
  // stop() is lost on a server that is not running yet.
  while (!state.server->is_running()) std::this_thread::yield();
}

TestHttpServer::~TestHttpServer() {
  {
    const std::lock_guard lock(m_state->mutex);
    m_state->stopping = true;
  }
  m_state->stopping_changed.notify_all();
  m_state->server->stop();
  m_state->thread.join();
}

int TestHttpServer::Port() const {
  return m_state->port;
}

std::string TestHttpServer::Origin() const {
  return std::string(m_state->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(Port());
}

std::vector<HttpExchange> TestHttpServer::Requests() const {
  const std::lock_guard lock(m_state->mutex);
  return m_state->requests;
}

ClosedLoopbackPort::ClosedLoopbackPort() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (m_fd >= 0) ::close(m_fd);
    throw std::runtime_error("no loopback port can be bound");
  }
  m_port = ntohs(address.sin_port);
}

ClosedLoopbackPort::~ClosedLoopbackPort() {
  ::close(m_fd);
}

std::string ClosedLoopbackPort::Origin() const {
  return "http://127.0.0.1:" + std::to_string(m_port);
}

TlsAuthority::TlsAuthority()
    : root(TestAuthority::CreateRoot(
          CertificateSpec().WithKey(KeyType::kEcP256).WithSubject(Name().CommonName("TLS Root")))),
      server{root.Issue(CertificateSpec()
                            .WithKey(KeyType::kEcP256)
                            .WithSubject(Name().CommonName("127.0.0.1"))
                            .WithKeyUsage({"digitalSignature"})
                            .WithExtendedKeyUsage({"1.3.6.1.5.5.7.3.1"})
                            .WithIpAlternativeName("127.0.0.1"))} {}

}  // namespace varnock::testing
