// The class table: ProgIDs to class identifiers, creation through the
// registered creators, VARNOCK_UNREGISTER and external locks.
#include "platform/ole/class_table.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"

namespace {

constexpr CLSID kThing{
    0x5E1F0001, 0x1111, 0x2222, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA}};
constexpr CLSID kOther{
    0x5E1F0002, 0x1111, 0x2222, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA}};

// A component that counts its references and answers IUnknown only.
class Thing final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid != IID_IUnknown) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  ULONG references = 0;
};

Thing g_thing;

HRESULT CreateThing(REFIID iid, void** object) {
  return g_thing.QueryInterface(iid, object);
}

class ClassTable : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::ole::RegisterComponentClass("Test.Thing", kThing, CreateThing);
    platform::ole::RegisterComponentClass("Test.Other", kOther, CreateThing);
  }
  void SetUp() override { unsetenv("VARNOCK_UNREGISTER"); }
  void TearDown() override { unsetenv("VARNOCK_UNREGISTER"); }
};

TEST_F(ClassTable, FindsProgIdsWithoutCase) {
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"Test.Thing", &clsid), S_OK);
  EXPECT_EQ(clsid, kThing);
  EXPECT_EQ(CLSIDFromProgID(u"tEST.oTHER", &clsid), S_OK);
  EXPECT_EQ(clsid, kOther);
}

TEST_F(ClassTable, RefusesUnknownProgIds) {
  CLSID clsid = kThing;
  for (const char16_t* name : {u"Test.Missing", u"", u"Test.Thing ", u"Test"}) {
    EXPECT_EQ(CLSIDFromProgID(name, &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(clsid, GUID_NULL);
  }
  EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
}

TEST_F(ClassTable, CreatesThroughTheCreator) {
  void* object = nullptr;
  ASSERT_EQ(CoCreateInstance(kThing, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                             IID_IUnknown, &object),
            S_OK);
  EXPECT_EQ(object, &g_thing);
  EXPECT_EQ(g_thing.Release(), 0u);

  object = &g_thing;
  EXPECT_EQ(CoCreateInstance(kThing, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, &object),
            E_NOINTERFACE)
      << "the creator's own result";
  EXPECT_EQ(object, nullptr);
}

TEST_F(ClassTable, RefusesWhatItCannotCreate) {
  void* object = &g_thing;
  constexpr CLSID unknown{0xDEADBEEF, 0, 0, {}};
  EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CoCreateInstance(kThing, &g_thing, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(CoCreateInstance(kThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr),
            E_POINTER);
  EXPECT_EQ(g_thing.references, 0u);
}

TEST_F(ClassTable, HidesWhatVarnockUnregisterNames) {
  setenv("VARNOCK_UNREGISTER", "Some.Thing, test.thing ,Another", 1);
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"Test.Thing", &clsid), CO_E_CLASSSTRING);
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(kThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CLSIDFromProgID(u"Test.Other", &clsid), S_OK) << "classes not named stay visible";
  EXPECT_EQ(CoCreateInstance(kOther, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), S_OK);
  g_thing.Release();
}

TEST_F(ClassTable, LockAddsAndUnlockReleasesAReference) {
  Thing thing;
  thing.references = 1;
  EXPECT_EQ(CoLockObjectExternal(&thing, TRUE, TRUE), S_OK);
  EXPECT_EQ(thing.references, 2u);
  EXPECT_EQ(CoLockObjectExternal(&thing, FALSE, TRUE), S_OK);
  EXPECT_EQ(thing.references, 1u);
  EXPECT_EQ(CoLockObjectExternal(nullptr, TRUE, TRUE), E_INVALIDARG);
  EXPECT_EQ(CoDisconnectObject(&thing, 0), S_OK);
  EXPECT_EQ(thing.references, 1u);
}

}  // namespace
