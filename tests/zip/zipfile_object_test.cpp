// The zipfile object of the loaded library, early-bound: its members answer
// in their result text and return S_OK.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "platform/sys/code_pages.h"
#include "tests/support/loaded_server.h"
#include "tests/support/temp_folder.h"
#include "zip/zipfile_interface.h"

namespace varnock {
namespace {

using testing::NewBstr;

TEST(ZipfileObject, CompressesAndExtractsThroughItsInterface) {
  testing::LoadedServer server;
  auto zip = server.Create<Izipfile>(CLSID_zipfile, IID_Izipfile);
  ASSERT_TRUE(zip);
  testing::TempFolder folder;
  testing::WriteFile(folder / "док.txt", "содержимое");

  BSTR res = nullptr;
  ASSERT_EQ(zip->compress(NewBstr(folder.Path()).Get(), NewBstr("*.txt").Get(),
                          NewBstr(folder / "out\\x.zip").Get(), &res),
            S_OK);
  EXPECT_EQ(TakeAnsi(res), "");
  ASSERT_EQ(zip->extract(NewBstr(folder / "out/x.zip").Get(), NewBstr("*").Get(),
                         NewBstr(folder / "out").Get(), &res),
            S_OK);
  EXPECT_EQ(TakeAnsi(res), "");
  EXPECT_EQ(testing::ReadFile(folder / "out/док.txt"), "содержимое");

  ASSERT_EQ(zip->extract(NewBstr(folder / "none.zip").Get(), NewBstr("*").Get(),
                         NewBstr(folder.Path()).Get(), &res),
            S_OK);
  EXPECT_EQ(TakeAnsi(res), "ZIP файл не найден");
  ASSERT_EQ(zip->extract(NewBstr(folder / "out/x.zip").Get(), NewBstr("[!").Get(),
                         NewBstr(folder.Path()).Get(), &res),
            S_OK);
  EXPECT_EQ(TakeAnsi(res), "'[!' is an invalid mask at (3)");
}

}  // namespace
}  // namespace varnock
