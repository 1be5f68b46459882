// The enrollment components as a late-bound caller meets them: found by
// ProgID, members by name without case, calls that do not fit refused, and
// failures coming back as exception information of the component.
#include <gtest/gtest.h>

#include <functional>

#include "frame/errors.h"
#include "frame/ole_object.h"
#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "platform/sys/code_pages.h"

namespace varnock {
namespace {

// The code and description of what the call raised; S_OK and "" for none.
struct Raised {
  HRESULT code = S_OK;
  std::string message;
  // Filled only from an EOleException; the other kinds leave it empty.
  std::string source;
};

// The handlers are tried in the order written, so an EOleException is taken first and keeps its
// source. An exception with no code of its own is reported as E_UNEXPECTED, which is why the
// unknown member in the table expects that code.
Raised RaisedBy(const std::function<void()>& call) {
  try {
    call();
  } catch (const EOleException& error) {
    return {error.ErrorCode(), error.Message(), error.Source()};
  } catch (const EOleSysError& error) {
    return {error.ErrorCode(), error.Message(), ""};
  } catch (const Exception& error) {
    return {E_UNEXPECTED, error.Message(), ""};
  }
  return {};
}

TEST(EnrollmentComponents, EveryProgIdIsRegistered) {
  // The last name is in small letters, so the lookup by ProgID is shown to ignore case as well.
  for (const char* prog_id :
       {"X509Enrollment.CCspInformation", "X509Enrollment.CCspInformations",
        "X509Enrollment.CX509PrivateKey", "X509Enrollment.CX509CertificateRequestPkcs10",
        "X509Enrollment.CObjectId", "X509Enrollment.CObjectIds",
        "X509Enrollment.CX509ExtensionEnhancedKeyUsage", "X509Enrollment.CX500DistinguishedName",
        "x509enrollment.cx509enrollment"}) {
    EXPECT_TRUE(CreateOleObject(prog_id)) << prog_id;
  }
}

TEST(EnrollmentComponents, CallsThatDoNotFitAreRefused) {
  // These objects are shared by all the cases and captured by reference, so they must outlive the
  // table, and what one case does to an object is still there for the next.
  const TOleObject oid(CreateOleObject("X509Enrollment.CObjectId"));
  const TOleObject list(CreateOleObject("X509Enrollment.CObjectIds"));
  const TOleObject key(CreateOleObject("X509Enrollment.CX509PrivateKey"));
  const TOleObject provider(CreateOleObject("X509Enrollment.CCspInformation"));
  // Wraps an automation object as an argument for another one's call. A temporary passed in lives
  // until the whole call expression ends, so the uninitialised identifier still exists while Add
  // looks at it.
  const auto object = [](const TOleObject& of) {
    return OwnedVariant(ComPtr<IDispatch>::Share(of.Object()));
  };
  const struct {
    const char* why;
    // Stored here and run only in the loop, so building the table calls no member; the one object
    // it creates on the way is made when its case runs.
    std::function<void()> call;
    HRESULT code;
    // Failures inside a component's method begin with the class and method and end with the code
    // in hexadecimal, 0x80070057 for E_INVALIDARG. Calls refused for their form, such as a wrong
    // number of arguments, carry the bare text.
    std::string message;
  } cases[] = {
      {"a name without case", [&] { oid.Call("initializefromvalue", {"1.2.3"}); }, S_OK, ""},
      {"an unknown member", [&] { oid.Call("Value"); }, E_UNEXPECTED,
       "Method 'Value' not supported by automation object"},
      {"too few arguments", [&] { oid.Call("InitializeFromValue"); }, DISP_E_BADPARAMCOUNT,
       "Wrong number of arguments"},
      {"a put of a method", [&] { oid.Put("InitializeFromValue", "1.2"); }, DISP_E_MEMBERNOTFOUND,
       "Member not found"},
      {"a call of a property", [&] { key.Call("Length", {1024}); }, DISP_E_MEMBERNOTFOUND,
       "Member not found"},
      {"a text for a number", [&] { key.Put("Length", "many"); }, DISP_E_TYPEMISMATCH,
       "Type mismatch"},
      {"no object identifier", [&] { oid.Call("InitializeFromValue", {"1..2"}); }, E_INVALIDARG,
       "CObjectId::InitializeFromValue: \"1..2\" is no dotted object identifier 0x80070057"},
      {"another kind of object", [&] { list.Call("Add", {object(provider)}); }, E_INVALIDARG,
       "CObjectIds::Add: The parameter is incorrect. 0x80070057"},
      {"an object not initialised",
       [&] { list.Call("Add", {object(TOleObject(CreateOleObject("X509Enrollment.CObjectId")))}); },
       OLE_E_BLANK, "CObjectIds::Add: Uninitialized object 0x80040007"},
      {"a provider not installed",
       [&] { provider.Call("InitializeFromName", {"Microsoft Base Cryptographic Provider v1.0"}); },
       NTE_PROV_TYPE_NOT_DEF,
       "CCspInformation::InitializeFromName: the provider \"Microsoft Base Cryptographic Provider "
       "v1.0\" is not installed; keys are made by \"Microsoft Enhanced Cryptographic Provider "
       "v1.0\" 0x80090017"},
  };
  for (const auto& refused : cases) {
    const Raised raised = RaisedBy(refused.call);
    EXPECT_EQ(raised.code, refused.code) << refused.why;
    EXPECT_EQ(raised.message, refused.message) << refused.why;
  }
  // The method itself rejects "x", so the error arrives with a source, which the table does not
  // compare.
  EXPECT_EQ(RaisedBy([&] { oid.Call("InitializeFromValue", {"x"}); }).source,
            "platform.components");
}

}  // namespace
}  // namespace varnock
