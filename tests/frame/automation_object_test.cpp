// The automation objects of the loaded library: their interfaces, dispatch
// through the type information, and how a failed method reaches the host
// early-bound and late-bound.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "checker/checker_interface.h"
#include "helper/helper_interface.h"
#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "platform/ole/bstr_text.h"
#include "platform/ole/owned_bstr.h"
#include "signer/signer_interface.h"
#include "tests/support/loaded_server.h"
#include "tests/support/temp_folder.h"
#include "zip/zipfile_interface.h"

namespace varnock {
namespace {

using testing::LoadedServer;

GUID TypeGuid(ITypeInfo& info) {
  TYPEATTR* attr = nullptr;
  EXPECT_EQ(info.GetTypeAttr(&attr), S_OK);
  const GUID guid = attr->guid;
  info.ReleaseTypeAttr(attr);
  return guid;
}

DISPID IdOf(IDispatch& object, const std::u16string& name, HRESULT expected = S_OK) {
  std::u16string text = name;
  LPOLESTR names[] = {text.data()};
  DISPID id = 0;
  EXPECT_EQ(object.GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), expected);
  return id;
}

TEST(AutomationObject, AnswersEveryInterfaceOfItsTableAndNoOther) {
  LoadedServer server;
  ComPtr<Ihelper> helper = server.Create<Ihelper>(CLSID_helper, IID_Ihelper);
  ASSERT_TRUE(helper);
  void* identity = nullptr;
  ASSERT_EQ(helper->QueryInterface(IID_IUnknown, &identity), S_OK);
  for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &IID_Ihelper, &IID_ISupportErrorInfo,
                         &IID_IProvideClassInfo}) {
    void* object = nullptr;
    ASSERT_EQ(helper->QueryInterface(*iid, &object), S_OK);
    // Every interface leads back to the same identity.
    void* back = nullptr;
    ASSERT_EQ(static_cast<IUnknown*>(object)->QueryInterface(IID_IUnknown, &back), S_OK);
    EXPECT_EQ(back, identity);
    static_cast<IUnknown*>(back)->Release();
    static_cast<IUnknown*>(object)->Release();
  }
  for (const IID* iid : {&IID_Isigner, &IID_IClassFactory, &IID_ITypeInfo}) {
    void* object = &identity;
    EXPECT_EQ(helper->QueryInterface(*iid, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
  }
  static_cast<IUnknown*>(identity)->Release();
}

TEST(AutomationObject, SupportsErrorInfoForTheInterfacesItImplements) {
  LoadedServer server;
  ComPtr<Ihelper> helper = server.Create<Ihelper>(CLSID_helper, IID_Ihelper);
  ASSERT_TRUE(helper);
  void* raw = nullptr;
  ASSERT_EQ(helper->QueryInterface(IID_ISupportErrorInfo, &raw), S_OK);
  auto support = ComPtr<ISupportErrorInfo>::Adopt(static_cast<ISupportErrorInfo*>(raw));
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_Ihelper), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_Isigner), S_FALSE);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IClassFactory), S_FALSE);
}

TEST(AutomationObject, TypeInformationOfTheObjectAndItsClass) {
  LoadedServer server;
  ComPtr<Isigner> signer = server.Create<Isigner>(CLSID_signer, IID_Isigner);
  ASSERT_TRUE(signer);
  UINT count = 0;
  EXPECT_EQ(signer->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ComPtr<ITypeInfo> info;
  EXPECT_EQ(signer->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Receive()), S_OK);
  ASSERT_TRUE(info);
  EXPECT_EQ(TypeGuid(*info.Get()), IID_Isigner);
  ITypeInfo* other = info.Get();
  EXPECT_EQ(signer->GetTypeInfo(1, LOCALE_USER_DEFAULT, &other), DISP_E_BADINDEX);
  EXPECT_EQ(other, nullptr);

  void* raw = nullptr;
  ASSERT_EQ(signer->QueryInterface(IID_IProvideClassInfo, &raw), S_OK);
  auto provide = ComPtr<IProvideClassInfo>::Adopt(static_cast<IProvideClassInfo*>(raw));
  ComPtr<ITypeInfo> class_info;
  EXPECT_EQ(provide->GetClassInfo(class_info.Receive()), S_OK);
  ASSERT_TRUE(class_info);
  EXPECT_EQ(TypeGuid(*class_info.Get()), CLSID_signer);
}

TEST(AutomationObject, NamesResolveRegardlessOfCase) {
  LoadedServer server;
  ComPtr<Ihelper> helper = server.Create<Ihelper>(CLSID_helper, IID_Ihelper);
  ASSERT_TRUE(helper);
  for (const char16_t* name : {u"tempFolder", u"TEMPFOLDER", u"tempfolder"}) {
    EXPECT_EQ(IdOf(*helper.Get(), name), 201);
  }
  EXPECT_EQ(IdOf(*helper.Get(), u"copyURI"), 212);
  IdOf(*helper.Get(), u"noSuchMember", DISP_E_UNKNOWNNAME);
}

TEST(AutomationObject, PutByReferenceAloneIsAPut) {
  LoadedServer server;
  ComPtr<Ichecker> checker = server.Create<Ichecker>(CLSID_checker, IID_Ichecker);
  ASSERT_TRUE(checker);
  const DISPID id = IdOf(*checker.Get(), u"tslFilePath");
  EXPECT_EQ(id, 203);
  OwnedBstr path(BstrFromAnsi("/srv/tsl/список.xml"));
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = path.Get();
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS put{&value, &named, 1, 1};
  EXCEPINFO exception{};
  UINT arg_error = 0;
  EXPECT_EQ(checker->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUTREF, &put,
                            nullptr, &exception, &arg_error),
            S_OK);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(checker->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result,
                            &exception, &arg_error),
            S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(TakeAnsi(result.bstrVal), "/srv/tsl/список.xml");
  BSTR early = nullptr;
  EXPECT_EQ(checker->get_tslFilePath(&early), S_OK);
  EXPECT_EQ(TakeAnsi(early), "/srv/tsl/список.xml");
  EXPECT_EQ(checker->get_crossCertsFilePath(&early), S_OK);
  EXPECT_EQ(TakeAnsi(early), "");
}

TEST(AutomationObject, LateBoundCallOmittingAnOptionalArgumentGetsItsDefault) {
  LoadedServer server;
  testing::TempFolder folder;
  testing::ScopedEnvironment data_home("XDG_DATA_HOME", folder.Path());
  ComPtr<Ihelper> helper = server.Create<Ihelper>(CLSID_helper, IID_Ihelper);
  ASSERT_TRUE(helper);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO exception{};
  UINT arg_error = 0;
  ASSERT_EQ(helper->Invoke(201, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result,
                           &exception, &arg_error),
            S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(TakeAnsi(result.bstrVal), folder / "varnock");
}

// Makes the helper's temporary folder impossible to create: the local
// application-data folder lies below a plain file.
struct UncreatableTempFolder {
  UncreatableTempFolder() { testing::WriteFile(folder / "file", "x"); }
  testing::TempFolder folder;
  testing::ScopedEnvironment data_home{"XDG_DATA_HOME", folder / "file"};
  testing::ScopedEnvironment tmp{"TMPDIR", folder / "file"};
};

TEST(MethodFailure, EarlyBoundAndLateBoundReportTheSameError) {
  LoadedServer server;
  UncreatableTempFolder blocked;
  ComPtr<Ihelper> helper = server.Create<Ihelper>(CLSID_helper, IID_Ihelper);
  ASSERT_TRUE(helper);
  OwnedBstr sub(BstrFromAnsi("varnock"));

  // Early-bound: the code, then the error information of the thread.
  BSTR res = nullptr;
  EXPECT_EQ(helper->tempFolder(sub.Get(), &res), E_UNEXPECTED);
  EXPECT_EQ(res, nullptr);
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.Receive()), S_OK);
  ASSERT_TRUE(info);
  GUID guid{};
  info->GetGUID(&guid);
  EXPECT_EQ(guid, IID_Ihelper);
  BSTR text = nullptr;
  info->GetSource(&text);
  EXPECT_EQ(TakeAnsi(text), "Varnock.helper");
  info->GetDescription(&text);
  const std::string description = TakeAnsi(text);
  EXPECT_FALSE(description.empty());

  // Late-bound: the same error as exception information.
  VARIANT argument;
  VariantInit(&argument);
  argument.vt = VT_BSTR;
  argument.bstrVal = sub.Get();
  DISPPARAMS params{&argument, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO exception{};
  UINT arg_error = 0;
  EXPECT_EQ(helper->Invoke(201, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                           &exception, &arg_error),
            DISP_E_EXCEPTION);
  EXPECT_EQ(exception.scode, E_UNEXPECTED);
  EXPECT_EQ(TakeAnsi(exception.bstrSource), "Varnock.helper");
  EXPECT_EQ(TakeAnsi(exception.bstrDescription), description);
  TakeAnsi(exception.bstrHelpFile);
  VariantClear(&result);
}

TEST(ObjectReferences, CountedExactlyFromManyThreads) {
  LoadedServer server;
  ComPtr<Izipfile> zip = server.Create<Izipfile>(CLSID_zipfile, IID_Izipfile);
  ASSERT_TRUE(zip);
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Half the threads go through other interfaces of the same object.
      IUnknown* through = zip.Get();
      void* dispatch = nullptr;
      if (t % 2 == 1 && zip->QueryInterface(IID_IDispatch, &dispatch) == S_OK) {
        through = static_cast<IUnknown*>(dispatch);
      }
      for (int i = 0; i < kRounds; ++i) through->AddRef();
      for (int i = 0; i < kRounds; ++i) through->Release();
      if (dispatch != nullptr) static_cast<IUnknown*>(dispatch)->Release();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(zip->AddRef(), 2u);
  EXPECT_EQ(zip->Release(), 1u);
  EXPECT_EQ(server.CanUnloadNow(), S_FALSE);
  EXPECT_EQ(zip.Detach()->Release(), 0u);
  EXPECT_EQ(server.CanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace varnock
