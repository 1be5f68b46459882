// The wait window of copyURI on a real display: the zenity progress window
// under Xvfb while the server holds its answer, a screenshot of it kept
// beside the message boxes', and the window gone once the file is there.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "helper/helper_interface.h"
#include "platform/base/error_codes.h"
#include "platform/ole/bstr_text.h"
#include "platform/ole/owned_bstr.h"
#include "tests/support/loaded_server.h"
#include "tests/support/temporary_profile.h"
#include "tests/support/test_http_server.h"
#include "tests/support/xvfb_display.h"

namespace varnock::testing {
namespace {

TEST(DesktopWaitWindow, ShownWhileTheServerHoldsItsAnswerAndGoneAfter) {
  XvfbDisplay display;
  if (!display.Missing().empty()) GTEST_SKIP() << display.Missing() << " is not installed";
  TemporaryProfile profile;
  std::promise<void> seen;
  std::shared_future<void> released = seen.get_future().share();
  TestHttpServer server([released](const HttpExchange&) {
    released.wait();
    return HttpReply{.body = "содержимое"};
  });
  LoadedServer loaded;
  const ComPtr<Ihelper> helper = loaded.Create<Ihelper>(CLSID_helper, IID_Ihelper);
  ASSERT_TRUE(helper);

  const std::string destination = profile.PathFor("fetched");
  auto copied = std::async(std::launch::async, [&] {
    const OwnedBstr from(BstrFromAnsi(server.Origin() + "/file")), to(BstrFromAnsi(destination));
    return helper->copyURI(from.Get(), to.Get());
  });
  const bool shown = !display.WaitForWindow("Подождите").empty();
  EXPECT_TRUE(shown) << "no wait window";
  if (shown) {
    EXPECT_TRUE(display.Screenshot("wait-window"));
  }
  seen.set_value();
  EXPECT_EQ(copied.get(), S_OK);
  EXPECT_EQ(ReadFile(destination), "содержимое");
  EXPECT_TRUE(display.WaitUntilGone("Подождите"));
}

}  // namespace
}  // namespace varnock::testing
