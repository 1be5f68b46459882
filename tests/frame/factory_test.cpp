// The class registry and the object creation of class factories, with a
// class of the test's own.
#include "frame/factory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/auto_object.h"
#include "frame/class_manager.h"
#include "frame/com_server.h"
#include "frame/errors.h"
#include "helper/helper_interface.h"
#include "platform/base/error_codes.h"
#include "signer/signer_interface.h"
#include "tests/support/loaded_server.h"
#include "tests/support/temp_folder.h"

namespace varnock {
namespace {

// What the next construction of a TFake does in Initialize.
struct Construction {
  bool raise_exception = false;
  bool raise_other = false;
  std::string message;
};
Construction g_construction;

class TFake final : public TComObject {
 public:
  static constexpr std::string_view ClassName = "TFake";
  TFake(TComObjectFactory& factory, IUnknown* outer) : TComObject(factory, outer) {}
  static bool Implements(REFIID iid) { return iid == IID_IUnknown; }

  void Initialize() override {
    if (g_construction.raise_exception) throw Exception(g_construction.message);
    if (g_construction.raise_other) throw std::runtime_error("not of the library");
  }

 protected:
  void* FindInterface(REFIID iid) override {
    return iid == IID_IUnknown ? NonDelegatingUnknown() : nullptr;
  }
};

constexpr CLSID kFirst{0xFACE0001, 0, 0, {}};
constexpr CLSID kSecond{0xFACE0002, 0, 0, {}};
constexpr CLSID kThird{0xFACE0003, 0, 0, {}};

// A class that implements the helper's dual interface, as far as its
// interface table says.
class TFakeHelper final : public TComObject {
 public:
  static constexpr std::string_view ClassName = "TFakeHelper";
  TFakeHelper(TComObjectFactory& factory, IUnknown* outer) : TComObject(factory, outer) {}
  static bool Implements(REFIID iid) { return iid == IID_IUnknown || iid == IID_Ihelper; }

 protected:
  void* FindInterface(REFIID iid) override {
    return iid == IID_IUnknown ? NonDelegatingUnknown() : nullptr;
  }
};

// The message of the error that building the factory raises ("" for none).
std::string BuildingError(TComServer& server, const CLSID& class_id) {
  try {
    new TAutoObjectFactory(server, ComClassOf<TFakeHelper>(), class_id, TClassInstancing::Internal,
                           TThreadingModel::Apartment);
  } catch (const EOleError& error) {
    return error.Message();
  }
  return "";
}

TEST(AutoObjectFactory, TakesNameDescriptionAndErrorInterfaceFromTheTypeLibrary) {
  TComServer server(testing::LoadedServer::Path());
  auto* helper = new TAutoObjectFactory(server, ComClassOf<TFakeHelper>(), CLSID_helper,
                                        TClassInstancing::Internal, TThreadingModel::Apartment);
  EXPECT_EQ(helper->ClassName(), "helper");
  EXPECT_EQ(helper->Description(), "helper Object");
  EXPECT_EQ(helper->ErrorInterfaceId(), IID_Ihelper);
  EXPECT_EQ(helper->DispatchInterfaceId(), IID_Ihelper);
  EXPECT_EQ(helper->ProgId(), "Varnock.helper");
  EXPECT_EQ(ComClassManager().FindFactory(CLSID_helper), helper);
}

TEST(AutoObjectFactory, RefusesClassesTheTypeLibraryDoesNotDescribe) {
  TComServer server(testing::LoadedServer::Path());
  EXPECT_EQ(BuildingError(server, kFirst), "Type information missing for class TFakeHelper");
  // The signer's coclass has Isigner as its default interface.
  EXPECT_EQ(BuildingError(server, CLSID_signer),
            "Dispatch interface missing from class TFakeHelper");
  // A factory that could not be built is not left in the registry.
  EXPECT_EQ(ComClassManager().FindFactory(CLSID_signer), nullptr);
}

TEST(AutoObjectFactory, TypeLibraryThatCannotBeLoadedRaisesItsCode) {
  testing::TempFolder folder;
  TComServer server(folder / "missing.so");
  try {
    server.TypeLib();
    ADD_FAILURE() << "no error raised";
  } catch (const EOleSysError& error) {
    EXPECT_EQ(error.ErrorCode(), TYPE_E_CANTLOADLIBRARY);
    EXPECT_EQ(error.Message(), "Error loading type library/DLL");
  }
}

TComObjectFactory* MakeFactory(TComServer& server, const CLSID& class_id, std::string name) {
  return new TComObjectFactory(server, ComClassOf<TFake>(), class_id, std::move(name), "",
                               TClassInstancing::Internal, TThreadingModel::Apartment);
}

std::vector<std::string> VisitedNames(TComServer& server) {
  std::vector<std::string> names;
  ComClassManager().VisitFactories(
      &server, [&](TComObjectFactory& factory) { names.push_back(factory.ClassName()); });
  return names;
}

class FactoryTest : public ::testing::Test {
 protected:
  void SetUp() override { g_construction = {}; }
  TComServer server;
};

TEST_F(FactoryTest, RegistryListsNewestFirstAndFindsByClass) {
  TComObjectFactory* first = MakeFactory(server, kFirst, "first");
  TComObjectFactory* second = MakeFactory(server, kSecond, "second");
  TComServer other_server;
  TComObjectFactory* other = MakeFactory(other_server, kThird, "other");
  EXPECT_EQ(VisitedNames(server), (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(ComClassManager().FindFactory(kFirst), first);
  EXPECT_EQ(ComClassManager().FindFactory(kSecond), second);
  EXPECT_EQ(ComClassManager().FindFactory(kThird), other);
  delete second;
  EXPECT_EQ(ComClassManager().FindFactory(kSecond), nullptr);
  EXPECT_EQ(VisitedNames(server), std::vector<std::string>{"first"});
  // The servers release their own factories, and only those.
}

TEST_F(FactoryTest, AVisitMayDestroyTheFactoryItIsGiven) {
  MakeFactory(server, kFirst, "first");
  MakeFactory(server, kSecond, "second");
  MakeFactory(server, kThird, "third");
  ComClassManager().VisitFactories(&server, [](TComObjectFactory& factory) { delete &factory; });
  EXPECT_TRUE(VisitedNames(server).empty());
  EXPECT_EQ(ComClassManager().FindFactory(kSecond), nullptr);
}

TEST_F(FactoryTest, ProgIdIsServerNameDotClassName) {
  TComObjectFactory* named = MakeFactory(server, kFirst, "signer");
  TComObjectFactory* unnamed = MakeFactory(server, kSecond, "");
  // Without a type library the server is named after its file.
  EXPECT_EQ(named->ProgId(), "frame_tests.signer");
  EXPECT_EQ(unnamed->ProgId(), "");
  EXPECT_EQ(named->ErrorInterfaceId(), IID_IUnknown);
  EXPECT_TRUE(named->ShowErrors());
}

TEST_F(FactoryTest, CreateInstanceCountsTheObjectUntilItsLastRelease) {
  TComObjectFactory* factory = MakeFactory(server, kFirst, "first");
  void* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, &object), S_OK);
  EXPECT_EQ(server.ObjectCount(), 1);
  auto* unknown = static_cast<IUnknown*>(object);
  EXPECT_EQ(unknown->AddRef(), 2u);
  EXPECT_EQ(unknown->Release(), 1u);
  EXPECT_EQ(unknown->Release(), 0u);
  EXPECT_EQ(server.ObjectCount(), 0);
}

TEST_F(FactoryTest, CreateInstanceRefusals) {
  TComObjectFactory* factory = MakeFactory(server, kFirst, "first");
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
  int junk = 0;
  void* object = &junk;
  IUnknown* outer = factory;
  EXPECT_EQ(factory->CreateInstance(outer, IID_IDispatch, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  object = &junk;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(server.ObjectCount(), 0);
}

TEST_F(FactoryTest, FailedConstructionIsShownAndAnsweredUnexpected) {
  testing::TempFolder folder;
  const std::string script = folder / "ui";
  testing::WriteFile(script, "");
  testing::ScopedEnvironment ui("VARNOCK_UI", "script:" + script);
  TComObjectFactory* factory = MakeFactory(server, kFirst, "first");
  struct Case {
    const char* why;
    std::string message;
    std::string shown;
  };
  const Case cases[] = {
      {"a full stop is added after a letter", "Ошибка", "Ошибка."},
      {"not after a full stop", "Done.", "Done."},
      {"not after characters that sort before it", "Done!", "Done!"},
      {"nor to an empty message", "", ""},
  };
  std::string expected_log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    g_construction = {true, false, c.message};
    void* object = &folder;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, &object), E_UNEXPECTED);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(server.ObjectCount(), 0);
    expected_log += "caption: DAX Error\ntext: " + c.shown + "\nanswer: ok\n";
  }
  // An error of no library class shows nothing.
  g_construction = {false, true, ""};
  void* object = nullptr;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, &object), E_UNEXPECTED);
  std::ifstream log(script + ".log");
  std::stringstream shown;
  shown << log.rdbuf();
  EXPECT_EQ(shown.str(), expected_log);
}

TEST_F(FactoryTest, FactoryReferencesAndServerLocksAreCounted) {
  TComObjectFactory* factory = MakeFactory(server, kFirst, "first");
  void* raw = nullptr;
  ASSERT_EQ(factory->QueryInterface(IID_IClassFactory, &raw), S_OK);
  EXPECT_EQ(server.FactoryCount(), 1);
  EXPECT_EQ(factory->AddRef(), 2u);
  EXPECT_EQ(factory->Release(), 1u);
  EXPECT_EQ(factory->Release(), 0u);
  EXPECT_EQ(factory->QueryInterface(IID_IDispatch, &raw), E_NOINTERFACE);
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(server.ObjectCount(), 1);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(server.ObjectCount(), 0);
  EXPECT_EQ(server.FactoryCount(), 0);
}

}  // namespace
}  // namespace varnock
