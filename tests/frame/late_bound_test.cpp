// Late-bound calls of other automation servers: creation through the class
// table, resolution of names, argument order, property puts and the errors
// that come back.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "frame/errors.h"
#include "frame/ole_object.h"
#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "platform/ole/bstr_text.h"
#include "platform/ole/class_table.h"
#include "platform/ole/owned_variant.h"
#include "tests/support/fake_dispatch.h"
#include "tests/support/temp_folder.h"

namespace varnock {
namespace {

// A scripted automation server: one member "Echo" (DISPID 7) that records
// what it was given and answers from `answer`.
class FakeServer final : public testing::FakeDispatch {
 public:
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    EXPECT_EQ(count, 1u);
    if (std::u16string(names[0]) != u"Echo") return names_result;
    ids[0] = 7;
    return S_OK;
  }
  HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT*) override {
    EXPECT_EQ(member, 7);
    seen_flags = flags;
    seen_named.assign(params->rgdispidNamedArgs, params->rgdispidNamedArgs + params->cNamedArgs);
    seen_arguments.clear();
    for (UINT i = 0; i < params->cArgs; ++i) {
      OwnedVariant copy;
      VariantCopy(copy.Receive(), &params->rgvarg[i]);
      seen_arguments.push_back(std::to_string(copy.Type()) + ":" + VariantText(copy.Get()));
    }
    if (invoke_result == DISP_E_EXCEPTION) {
      exception->scode = MakeHresult(0x80041001);
      exception->bstrDescription = BstrFromAnsi("Документ не загружен.\r\n");
      exception->bstrSource = BstrFromAnsi("msxml3.dll");
      exception->bstrHelpFile = BstrFromAnsi("help.chm");
      exception->dwHelpContext = 9;
    }
    if (result != nullptr && invoke_result == S_OK) {
      result->vt = VT_BSTR;
      result->bstrVal = BstrFromAnsi("answer");
    }
    return invoke_result;
  }

  HRESULT names_result = DISP_E_UNKNOWNNAME;
  HRESULT invoke_result = S_OK;
  WORD seen_flags = 0;
  std::vector<DISPID> seen_named;
  std::vector<std::string> seen_arguments;  // "type:text", as the server sees them: last first
};

TEST(LateBoundCall, CallPassesArgumentsLastFirstAndReturnsTheResult) {
  FakeServer server;
  {
    TOleObject object(ComPtr<IDispatch>::Share(&server));
    const OwnedVariant result = object.Call("Echo", {"first", 2, true});
    EXPECT_EQ(VariantText(result.Get()), "answer");
    EXPECT_EQ(server.seen_flags, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
    EXPECT_TRUE(server.seen_named.empty());
    EXPECT_EQ(server.seen_arguments, (std::vector<std::string>{"11:-1", "3:2", "8:first"}));
    object.Get("Echo");
    EXPECT_EQ(server.seen_flags, DISPATCH_PROPERTYGET);
  }
  EXPECT_EQ(server.references.load(), 1u);
}

TEST(LateBoundCall, PutUsesTheNamedPropertyPutArgument) {
  FakeServer server;
  TOleObject object(ComPtr<IDispatch>::Share(&server));
  object.Put("Echo", false);
  EXPECT_EQ(server.seen_flags, DISPATCH_PROPERTYPUT);
  EXPECT_EQ(server.seen_named, std::vector<DISPID>{DISPID_PROPERTYPUT});
  EXPECT_EQ(server.seen_arguments, std::vector<std::string>{"11:0"});
}

TEST(LateBoundCall, UnknownNameIsAMethodNotSupported) {
  FakeServer server;
  TOleObject object(ComPtr<IDispatch>::Share(&server));
  try {
    object.Call("selectNodes");
    ADD_FAILURE() << "no error raised";
  } catch (const EOleSysError&) {
    ADD_FAILURE() << "a failure code was given for an unknown name";
  } catch (const EOleError& error) {
    EXPECT_EQ(error.Message(), "Method 'selectNodes' not supported by automation object");
  }
}

TEST(LateBoundCall, OtherNameFailureKeepsItsCode) {
  FakeServer server;
  server.names_result = E_OUTOFMEMORY;
  TOleObject object(ComPtr<IDispatch>::Share(&server));
  try {
    object.Call("load");
    ADD_FAILURE() << "no error raised";
  } catch (const EOleSysError& error) {
    EXPECT_EQ(error.ErrorCode(), E_OUTOFMEMORY);
  }
}

TEST(LateBoundCall, ServerExceptionBecomesEOleException) {
  FakeServer server;
  server.invoke_result = DISP_E_EXCEPTION;
  TOleObject object(ComPtr<IDispatch>::Share(&server));
  try {
    object.Call("Echo");
    ADD_FAILURE() << "no error raised";
  } catch (const EOleException& error) {
    EXPECT_EQ(error.Message(), "Документ не загружен");
    EXPECT_EQ(error.ErrorCode(), MakeHresult(0x80041001));
    EXPECT_EQ(error.Source(), "msxml3.dll");
    EXPECT_EQ(error.HelpFile(), "help.chm");
    EXPECT_EQ(error.HelpContext(), 9);
  }
}

TEST(LateBoundCall, OtherInvokeFailureKeepsItsCode) {
  FakeServer server;
  server.invoke_result = DISP_E_TYPEMISMATCH;
  TOleObject object(ComPtr<IDispatch>::Share(&server));
  try {
    object.Call("Echo", {"x"});
    ADD_FAILURE() << "no error raised";
  } catch (const EOleException&) {
    ADD_FAILURE() << "a plain failure was taken for a server exception";
  } catch (const EOleSysError& error) {
    EXPECT_EQ(error.ErrorCode(), DISP_E_TYPEMISMATCH);
  }
}

// A component of the class table, creatable by ProgID.
constexpr CLSID kComponentClass{0x5A1E0001, 0x1111, 0x4222, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr CLSID kUnknownClass{0x5A1E0002, 0, 0, {}};
FakeServer g_component;

HRESULT CreateComponent(REFIID iid, void** object) {
  return g_component.QueryInterface(iid, object);
}

void RegisterComponentOnce() {
  static const bool registered = [] {
    platform::ole::RegisterComponentClass("Varnock.TestComponent", kComponentClass,
                                          &CreateComponent);
    return true;
  }();
  (void)registered;
}

HRESULT CreationFailure(const std::function<void()>& create) {
  try {
    create();
  } catch (const EOleSysError& error) {
    return error.ErrorCode();
  }
  return S_OK;
}

TEST(CreateOleObject, CreatesARegisteredComponentByProgIdAndClass) {
  RegisterComponentOnce();
  const ULONG before = g_component.references.load();
  {
    ComPtr<IDispatch> object = CreateOleObject("Varnock.TestComponent");
    ASSERT_TRUE(object);
    EXPECT_EQ(object.Get(), static_cast<IDispatch*>(&g_component));
    ComPtr<IUnknown> unknown = CreateComObject(kComponentClass);
    EXPECT_TRUE(unknown);
  }
  EXPECT_EQ(g_component.references.load(), before);
}

TEST(CreateOleObject, MissingComponentGivesTheCodeOfTheFailedCall) {
  RegisterComponentOnce();
  testing::ScopedEnvironment hidden("VARNOCK_UNREGISTER", "Other.Thing,varnock.testcomponent");
  EXPECT_EQ(CreationFailure([] { CreateOleObject("Varnock.TestComponent"); }), CO_E_CLASSSTRING);
  EXPECT_EQ(CreationFailure([] { CreateOleObject("No.Such.Component"); }), CO_E_CLASSSTRING);
  EXPECT_EQ(CreationFailure([] { CreateComObject(kUnknownClass); }), REGDB_E_CLASSNOTREG);
}

}  // namespace
}  // namespace varnock
