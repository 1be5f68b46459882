// Error information: what CreateErrorInfo keeps, and the per-thread slot
// that SetErrorInfo fills and GetErrorInfo empties.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "tests/ole/interface_values.h"

namespace {

using varnock::testing::Take;

constexpr GUID kInterface{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

IErrorInfo* MakeError(const char16_t* description) {
  ICreateErrorInfo* create = nullptr;
  EXPECT_EQ(CreateErrorInfo(&create), S_OK);
  std::u16string text(description);
  create->SetDescription(text.data());
  IErrorInfo* info = nullptr;
  EXPECT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  create->Release();
  return info;
}

TEST(ErrorInfo, KeepsWhatItIsGiven) {
  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  std::u16string source = u"Varnock.helper", description = u"Ошибка", help = u"help.hlp";
  EXPECT_EQ(create->SetGUID(kInterface), S_OK);
  EXPECT_EQ(create->SetSource(source.data()), S_OK);
  EXPECT_EQ(create->SetDescription(description.data()), S_OK);
  EXPECT_EQ(create->SetHelpFile(help.data()), S_OK);
  EXPECT_EQ(create->SetHelpContext(77), S_OK);

  IErrorInfo* info = nullptr;
  ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(create->QueryInterface(IID_IDispatch, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(create->Release(), 1u);  // the IErrorInfo reference keeps it alive

  GUID guid{};
  DWORD context = 0;
  BSTR text = nullptr;
  EXPECT_EQ(info->GetGUID(&guid), S_OK);
  EXPECT_EQ(guid, kInterface);
  EXPECT_EQ(info->GetSource(&text), S_OK);
  EXPECT_EQ(Take(text), source);
  EXPECT_EQ(info->GetDescription(&text), S_OK);
  EXPECT_EQ(Take(text), description);
  EXPECT_EQ(info->GetHelpFile(&text), S_OK);
  EXPECT_EQ(Take(text), help);
  EXPECT_EQ(info->GetHelpContext(&context), S_OK);
  EXPECT_EQ(context, 77u);
  EXPECT_EQ(info->Release(), 0u);
}

TEST(ErrorInfo, UnsetFieldsAreEmpty) {
  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  IErrorInfo* info = nullptr;
  ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  create->Release();
  BSTR text = nullptr;
  EXPECT_EQ(info->GetDescription(&text), S_OK);
  EXPECT_EQ(Take(text), u"");
  EXPECT_EQ(info->GetSource(nullptr), E_INVALIDARG);
  info->Release();
  EXPECT_EQ(CreateErrorInfo(nullptr), E_INVALIDARG);
}

TEST(ErrorInfo, GetHandsTheObjectOverAndClearsTheThread) {
  IErrorInfo* none = reinterpret_cast<IErrorInfo*>(1);
  EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
  EXPECT_EQ(none, nullptr);

  IErrorInfo* info = MakeError(u"first");
  ASSERT_EQ(SetErrorInfo(0, info), S_OK);
  EXPECT_EQ(info->Release(), 1u);  // the thread holds the other reference

  IErrorInfo* taken = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &taken), S_OK);
  EXPECT_EQ(taken, info);
  EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE) << "the slot is empty after a Get";
  EXPECT_EQ(taken->Release(), 0u);
}

TEST(ErrorInfo, SetReplacesAndNullClears) {
  IErrorInfo* first = MakeError(u"first");
  IErrorInfo* second = MakeError(u"second");
  SetErrorInfo(0, first);
  SetErrorInfo(0, second);
  EXPECT_EQ(first->Release(), 0u) << "replacing releases the old object";
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(second->Release(), 0u) << "null releases the installed object";
  IErrorInfo* none = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
  EXPECT_EQ(GetErrorInfo(0, nullptr), E_INVALIDARG);
}

TEST(ErrorInfo, IsPerThread) {
  IErrorInfo* info = MakeError(u"main");
  SetErrorInfo(0, info);
  HRESULT other_thread = S_OK;
  std::thread([&] {
    IErrorInfo* seen = nullptr;
    other_thread = GetErrorInfo(0, &seen);
    IErrorInfo* left_behind = MakeError(u"left behind");
    SetErrorInfo(0, left_behind);
    left_behind->Release();  // the thread's slot lets go of it when the thread ends
  }).join();
  EXPECT_EQ(other_thread, S_FALSE);
  IErrorInfo* taken = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &taken), S_OK);
  BSTR text = nullptr;
  taken->GetDescription(&text);
  EXPECT_EQ(Take(text), u"main");
  taken->Release();
  info->Release();
}

}  // namespace
