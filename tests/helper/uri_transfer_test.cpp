// getString, putString and copyURI on the loaded library against a server
// on 127.0.0.1: bodies whatever the status, no request for another scheme,
// the wait window shown and gone, and nothing half-written on a failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "helper/helper_interface.h"
#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "platform/ole/bstr_text.h"
#include "platform/ole/owned_bstr.h"
#include "tests/support/loaded_server.h"
#include "tests/support/temporary_profile.h"
#include "tests/support/test_http_server.h"

namespace varnock::testing {
namespace {

constexpr char kFetching[] = "Получение файла на локальный компьютер";
constexpr char kSending[] = "Отправка файла с локального компьютера";

// Printable, so that it passes as text too.
std::string Pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('!' + (i * 31 + i / 257) % 90);
  return text;
}

class Transfers : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return m_profile.PathFor(name); }
  std::string Url(const std::string& path) const { return m_server.Origin() + path; }

  // The call's code; the description of its error information in `error`.
  HRESULT Outcome(HRESULT hr) {
    m_error.clear();
    ComPtr<IErrorInfo> info;
    if (hr != S_OK && GetErrorInfo(0, info.Receive()) == S_OK && info) {
      BSTR description = nullptr;
      info->GetDescription(&description);
      const OwnedBstr owner(description);
      m_error = AnsiFromBstr(description);
    }
    return hr;
  }
  std::string GetString(const std::string& path) {
    const OwnedBstr argument(BstrFromAnsi(path));
    OwnedBstr res;
    EXPECT_EQ(Outcome(m_helper->getString(argument.Get(), res.Receive())), S_OK) << m_error;
    return AnsiFromBstr(res.Get());
  }
  HRESULT PutString(const std::string& text, const std::string& path) {
    const OwnedBstr value(BstrFromAnsi(text)), argument(BstrFromAnsi(path));
    return Outcome(m_helper->putString(value.Get(), argument.Get()));
  }
  HRESULT CopyURI(const std::string& source, const std::string& destination) {
    const OwnedBstr from(BstrFromAnsi(source)), to(BstrFromAnsi(destination));
    return Outcome(m_helper->copyURI(from.Get(), to.Get()));
  }
  // What the wait window showed since the last look.
  std::string WindowLog() {
    const auto log = ReadFile(m_script + ".log");
    std::filesystem::remove(m_script + ".log");
    return log.value_or("");
  }
  static std::string Shown(const std::string& line) {
    return "progress: Подождите: " + line + "\nprogress closed: " + line + "\n";
  }
  std::size_t FilesIn(const std::string& folder) const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
  }

  TemporaryProfile m_profile;
  std::string m_script = m_profile.PathFor("ui");
  ScopedEnvironment m_ui{"VARNOCK_UI", "script:" + m_script};
  TestHttpServer m_server{[](const HttpExchange& request) {
    if (request.path == "/missing") return HttpReply{.status = 404, .body = "нет такого"};
    if (request.path == "/cut") return HttpReply{.body = Pattern(100000), .cut_after = 20000};
    if (request.path.starts_with("/size/")) {
      return HttpReply{.body = Pattern(std::stoul(request.path.substr(6)))};
    }
    return HttpReply{.status = 201, .body = "posted"};
  }};
  LoadedServer m_loaded;
  ComPtr<Ihelper> m_helper = m_loaded.Create<Ihelper>(CLSID_helper, IID_Ihelper);
  std::string m_error;
};

TEST_F(Transfers, GetStringReadsFilesAndBodiesAndAsksNothingOfAnotherScheme) {
  WriteFile(Path("text.txt"), std::string("строка\r\nдве"));
  EXPECT_EQ(GetString(Path("text.txt")), "строка\r\nдве");
  EXPECT_EQ(GetString(Path("missing.txt")), "");
  EXPECT_EQ(GetString(Url("/missing")), "нет такого");
  EXPECT_EQ(GetString(Url("/size/70000")), Pattern(70000));
  EXPECT_EQ(GetString("https://127.0.0.1:" + std::to_string(m_server.Port()) + "/x"), "");
  EXPECT_EQ(GetString("HTTP://127.0.0.1:" + std::to_string(m_server.Port()) + "/x"), "");
  const auto requests = m_server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(WindowLog(), "") << "getString shows no wait window";
}

// A sparse file: nothing of it is ever read.
TEST_F(Transfers, GetStringOfAFileLongerThanABstrHoldsRunsOutOfMemory) {
  const std::string path = Path("huge.txt");
  WriteFile(path, "");
  ASSERT_EQ(::truncate(path.c_str(), 0x80000000), 0);
  const OwnedBstr argument(BstrFromAnsi(path));
  OwnedBstr res;
  EXPECT_EQ(Outcome(m_helper->getString(argument.Get(), res.Receive())), E_OUTOFMEMORY);
  EXPECT_EQ(m_error, "Not enough memory resources are available to complete this operation.");
  EXPECT_EQ(res.Get(), nullptr);
}

TEST_F(Transfers, PutStringPostsWithoutAContentTypeOrWritesTheFileWhole) {
  ASSERT_EQ(PutString("текст", Url("/in")), S_OK) << m_error;
  ASSERT_EQ(PutString("", Url("/empty")), S_OK) << m_error;
  const auto requests = m_server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].body, "");
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, "текст");
  EXPECT_FALSE(requests[0].Header("Content-Type"));

  ASSERT_EQ(PutString("abc\r\n", Path("new/folder/out.txt")), S_OK) << m_error;
  EXPECT_EQ(ReadFile(Path("new/folder/out.txt")), "abc\r\n");

  EXPECT_EQ(PutString("x", "https://127.0.0.1:" + std::to_string(m_server.Port()) + "/in"),
            E_UNEXPECTED);
  EXPECT_NE(m_error.find("\"https\""), std::string::npos) << m_error;
  EXPECT_EQ(m_server.Requests().size(), 2u);

  // A file where the folder should be: nothing is written, and it says so.
  WriteFile(Path("plain"), std::string("old"));
  EXPECT_EQ(PutString("x", Path("plain/out.txt")), E_UNEXPECTED);
  EXPECT_EQ(m_error, "Cannot create file \"" + Path("plain/out.txt") +
                         "\". The system cannot find the path specified");
  EXPECT_EQ(ReadFile(Path("plain")), "old");
}

TEST_F(Transfers, CopyURIFetchesAndPostsWholeBodiesBehindTheWaitWindow) {
  for (const std::size_t size :
       {0u, 1u, 8192u, 8193u, 8194u, 3u * 8193u, 256u << 10, (256u << 10) + 1u, 200000u}) {
    SCOPED_TRACE(size);
    const std::string path = "/size/" + std::to_string(size);
    ASSERT_EQ(CopyURI(Url(path), Path("fetched")), S_OK) << m_error;
    EXPECT_EQ(ReadFile(Path("fetched")), Pattern(size));
    EXPECT_EQ(WindowLog(), Shown(kFetching));
    ASSERT_EQ(CopyURI(Path("fetched"), Url("/in")), S_OK) << m_error;
    EXPECT_EQ(m_server.Requests().back().method, "POST");
    EXPECT_EQ(m_server.Requests().back().body, Pattern(size));
    EXPECT_EQ(WindowLog(), Shown(kSending));
  }
  // From server to server, and a body of an error status.
  ASSERT_EQ(CopyURI(Url("/missing"), Url("/in")), S_OK) << m_error;
  EXPECT_EQ(m_server.Requests().back().body, "нет такого");
  EXPECT_EQ(WindowLog(), Shown(kFetching) + Shown(kSending));
  // Local paths both ways.
  ASSERT_EQ(CopyURI(Path("fetched"), Path("copy")), S_OK) << m_error;
  EXPECT_EQ(ReadFile(Path("copy")), Pattern(200000));
  EXPECT_EQ(WindowLog(), "");
}

TEST_F(Transfers, CopyURIFailuresLeaveNothingHalfDone) {
  const std::string port = std::to_string(m_server.Port());
  WriteFile(Path("kept"), std::string("old"));
  WriteFile(Path("source"), std::string("source"));
  const std::size_t requests = m_server.Requests().size();
  const std::size_t files = FilesIn(m_profile.Root());

  const struct {
    std::string source, destination, error;
  } cases[] = {
      {"https://127.0.0.1:" + port + "/size/5", Path("kept"),
       "Протокол \"https\" в адресе \"https://127.0.0.1:" + port +
           "/size/5\" не поддерживается. Укажите путь к файлу или адрес, начинающийся с "
           "\"http://\"."},
      {Path("source"), "HTTP://127.0.0.1:" + port + "/in",
       "Протокол \"HTTP\" в адресе \"HTTP://127.0.0.1:" + port +
           "/in\" не поддерживается. Укажите путь к файлу или адрес, начинающийся с "
           "\"http://\"."},
      {Path("missing"), Url("/in"),
       "Cannot open file \"" + Path("missing") + "\". The system cannot find the file specified"},
      {Url("/size/5"), Path("no/such/folder"),
       "Cannot create file \"" + Path("no/such/folder") +
           "\". The system cannot find the path specified"},
      {Url("/cut"), Path("kept"), ""},
      {Url("/cut"), Url("/in"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + " -> " + c.destination);
    EXPECT_EQ(CopyURI(c.source, c.destination), E_UNEXPECTED);
    if (!c.error.empty()) {
      EXPECT_EQ(m_error, c.error);
    }
    const std::string log = WindowLog();
    EXPECT_EQ(ReadFile(Path("kept")), "old");
    EXPECT_EQ(FilesIn(m_profile.Root()), files) << "no partial or temporary file";
    EXPECT_TRUE(log.empty() || log == Shown(kFetching)) << log;
  }
  for (const auto& request : m_server.Requests()) {
    EXPECT_NE(request.method, "POST") << "nothing half-written is posted";
  }
  EXPECT_GE(m_server.Requests().size(), requests);
}

// A local destination is met as writing the file in place would meet it.
TEST_F(Transfers, LocalDestinationsRefuseWhatAFileInPlaceWouldRefuse) {
  WriteFile(Path("source"), std::string("source"));
  WriteFile(Path("read-only"), std::string("old"));
  ::chmod(Path("read-only").c_str(), 0444);
  const std::string refused = "\". Access is denied";
  const std::string in_use =
      "\". The process cannot access the file because it is being used by another process";
  const std::size_t files = FilesIn(m_profile.Root());
  const struct {
    std::string source, destination, error;
  } cases[] = {
      {Path("source"), Path("read-only"), "Cannot create file \"" + Path("read-only") + refused},
      {Url("/size/5"), Path("read-only"), "Cannot create file \"" + Path("read-only") + refused},
      {Path("source"), Path("source"), "Cannot create file \"" + Path("source") + in_use},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + " -> " + c.destination);
    EXPECT_EQ(CopyURI(c.source, c.destination), E_UNEXPECTED);
    EXPECT_EQ(m_error, c.error);
    WindowLog();
  }
  EXPECT_EQ(PutString("new", Path("read-only")), E_UNEXPECTED);
  EXPECT_EQ(m_error, "Cannot create file \"" + Path("read-only") + refused);
  EXPECT_EQ(ReadFile(Path("read-only")), "old");
  EXPECT_EQ(ReadFile(Path("source")), "source");
  EXPECT_EQ(FilesIn(m_profile.Root()), files) << "no partial or temporary file";

  // A link is written through, to the file it leads to, and stays a link.
  std::filesystem::create_symlink(Path("source"), Path("link"));
  ASSERT_EQ(CopyURI(Url("/size/5"), Path("link")), S_OK) << m_error;
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link")));
  EXPECT_EQ(ReadFile(Path("source")), Pattern(5));
  ASSERT_EQ(PutString("put", Path("link")), S_OK) << m_error;
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link")));
  EXPECT_EQ(ReadFile(Path("source")), "put");
  ::chmod(Path("read-only").c_str(), 0644);
}

}  // namespace
}  // namespace varnock::testing
