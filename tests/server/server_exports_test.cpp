// The library as a host sees it after dlopen: the class list, the class
// factories, the unload answer and the unload itself.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "checker/checker_interface.h"
#include "enroll/enroll_interface.h"
#include "helper/helper_interface.h"
#include "platform/base/error_codes.h"
#include "signer/signer_interface.h"
#include "tests/support/loaded_server.h"
#include "zip/zipfile_interface.h"

namespace varnock {
namespace {

using testing::LoadedServer;

constexpr CLSID kUnknownClass{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

constexpr const char* kClassList =
    "enroll={309A70C0-90B9-4C33-BAAE-B914F76479C2}\r\n"
    "cryptor={530C5836-F747-447E-828D-CC8C50DAAE0C}\r\n"
    "zipfile={008ED996-86AC-4FF0-9970-59F8949159A0}\r\n"
    "checker={D0F68147-A7E0-4524-AAB5-85BC8FD65BB7}\r\n"
    "signer={548DF475-C70D-431F-AA54-F7552986F015}\r\n"
    "helper={E21005F9-8414-4139-BB1F-2FC79DCB79AA}";

// The text of DllGetOleClasses; nothing when it gives a null pointer.
std::optional<std::string> ClassList(const LoadedServer& server) {
  const char* text = nullptr;
  server.GetOleClasses(&text);
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

TEST(DllGetOleClasses, SixLinesNewestFirstWithoutTrailingLineBreak) {
  LoadedServer server;
  EXPECT_EQ(ClassList(server), kClassList);
  // A second call rebuilds the same text, not the text twice.
  EXPECT_EQ(ClassList(server), kClassList);
}

TEST(DllGetClassObject, AnswersTheFactoryForItsTwoInterfacesOnly) {
  LoadedServer server;
  struct Case {
    const char* why;
    const CLSID* class_id;
    const IID* iid;
    HRESULT result;
  };
  const Case cases[] = {
      {"the factory interface", &CLSID_signer, &IID_IClassFactory, S_OK},
      {"the factory's IUnknown", &CLSID_helper, &IID_IUnknown, S_OK},
      {"every class has one", &CLSID_enroll, &IID_IClassFactory, S_OK},
      {"a factory is no dispatch interface", &CLSID_signer, &IID_IDispatch, E_NOINTERFACE},
      {"an unknown class", &kUnknownClass, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
      {"an interface identifier is no class", &IID_Isigner, &IID_IClassFactory,
       CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    int junk = 0;
    void* object = &junk;
    EXPECT_EQ(server.GetClassObject(c.class_id, c.iid, &object), c.result);
    if (c.result == S_OK) {
      ASSERT_NE(object, nullptr);
      static_cast<IUnknown*>(object)->Release();
    } else {
      EXPECT_EQ(object, nullptr);
    }
  }
  EXPECT_EQ(server.CanUnloadNow(), S_OK);
}

TEST(DllCanUnloadNow, FalseWhileAFactoryOrAnObjectIsHeld) {
  LoadedServer server;
  EXPECT_EQ(server.CanUnloadNow(), S_OK);
  ComPtr<IClassFactory> factory = server.Factory(CLSID_helper);
  ASSERT_TRUE(factory);
  EXPECT_EQ(server.CanUnloadNow(), S_FALSE);
  void* raw = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_Ihelper, &raw), S_OK);
  auto object = ComPtr<Ihelper>::Adopt(static_cast<Ihelper*>(raw));
  factory.Reset();
  EXPECT_EQ(server.CanUnloadNow(), S_FALSE);
  object.Reset();
  EXPECT_EQ(server.CanUnloadNow(), S_OK);
}

TEST(DllCanUnloadNow, FalseWhileTheServerIsLocked) {
  LoadedServer server;
  ComPtr<IClassFactory> factory = server.Factory(CLSID_zipfile);
  ASSERT_TRUE(factory);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory.Reset();
  EXPECT_EQ(server.CanUnloadNow(), S_FALSE);
  factory = server.Factory(CLSID_zipfile);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory.Reset();
  EXPECT_EQ(server.CanUnloadNow(), S_OK);
}

TEST(DllCanUnloadNow, TheLibraryUnloadsOnTheHostsCloseAndLoadsAgain) {
  const std::string path = LoadedServer::Path();
  {
    LoadedServer server;
    ComPtr<Ihelper> object = server.Create<Ihelper>(CLSID_helper, IID_Ihelper);
    ASSERT_TRUE(object);
    // A call by name reads the type library, which the server keeps.
    LPOLESTR name = const_cast<LPOLESTR>(u"tempFolder");
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    object.Reset();
    EXPECT_EQ(server.CanUnloadNow(), S_OK);
  }
  // The promise of S_OK is kept: nothing holds the library any more.
  void* still_loaded = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(still_loaded, nullptr);
  if (still_loaded != nullptr) dlclose(still_loaded);
  // Loaded again, it runs its load sequence again.
  LoadedServer again;
  EXPECT_EQ(ClassList(again), kClassList);
  EXPECT_TRUE(again.Create<Ihelper>(CLSID_helper, IID_Ihelper));
}

TEST(CreateInstance, RefusesAMissingOutPointerAndAggregationForOtherInterfaces) {
  LoadedServer server;
  ComPtr<IClassFactory> factory = server.Factory(CLSID_signer);
  ASSERT_TRUE(factory);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
  ComPtr<IUnknown> outer = server.Create<IUnknown>(CLSID_helper, IID_IUnknown);
  ASSERT_TRUE(outer);
  int junk = 0;
  void* object = &junk;
  EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IDispatch, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  object = &junk;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  // The refused and the unqueried objects are gone again.
  outer.Reset();
  factory.Reset();
  EXPECT_EQ(server.CanUnloadNow(), S_OK);
}

TEST(CreateInstance, AggregatedObjectDelegatesToItsOuterUnknown) {
  LoadedServer server;
  // An outer object that counts its references and knows nothing else.
  struct Outer final : IUnknown {
    HRESULT QueryInterface(REFIID, void** object) override {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
  } outer;
  ComPtr<IClassFactory> factory = server.Factory(CLSID_helper);
  ASSERT_TRUE(factory);
  void* raw = nullptr;
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, &raw), S_OK);
  auto inner = ComPtr<IUnknown>::Adopt(static_cast<IUnknown*>(raw));
  void* helper = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_Ihelper, &helper), S_OK);
  EXPECT_EQ(outer.refs, 2u);  // the interface's reference is the outer's
  // The aggregated interface's IUnknown is the outer's.
  void* other = &outer;
  EXPECT_EQ(static_cast<Ihelper*>(helper)->QueryInterface(IID_IDispatch, &other), E_NOINTERFACE);
  static_cast<Ihelper*>(helper)->Release();
  EXPECT_EQ(outer.refs, 1u);
  inner.Reset();
  factory.Reset();
  EXPECT_EQ(server.CanUnloadNow(), S_OK);
}

TEST(FactoryReferences, CountedExactlyFromManyThreads) {
  LoadedServer server;
  ComPtr<IClassFactory> factory = server.Factory(CLSID_checker);
  ASSERT_TRUE(factory);
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) factory->AddRef();
      for (int i = 0; i < kRounds; ++i) factory->Release();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(factory->AddRef(), 2u);
  EXPECT_EQ(factory->Release(), 1u);
  factory.Reset();
  EXPECT_EQ(server.CanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace varnock
