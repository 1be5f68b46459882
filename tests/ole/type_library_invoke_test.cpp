// ITypeInfo::Invoke on an object implementing the fixture's interface:
// argument binding and coercion, defaults, properties, failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ole/bstr_text.h"
#include "tests/ole/type_library_fixture.h"
#include "tests/ole/type_library_test_support.h"

namespace {

using type_library_test::LoadFixture;
using type_library_test::Take;

std::u16string Text(BSTR text) {
  return std::u16string(BstrView(text));
}

// A result variable as a caller leaves it before the call: whatever the stack
// held, here a text pointer that points nowhere.
VARIANT Leftover() {
  VARIANT value;
  std::memset(&value, 0xA5, sizeof value);
  value.vt = VT_BSTR;
  return value;
}

// Implements the members as their comments in the fixture say; Invoke is
// what is tested, so IDispatch is not.
class Thing final : public ITestThing {
 public:
  ~Thing() { SysFreeString(m_label); }

  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  HRESULT concat(BSTR AText, BSTR ASuffix, BSTR* res) override {
    *res = SysAllocString((Text(AText) + Text(ASuffix)).c_str());
    return S_OK;
  }
  HRESULT add(INT ALeft, INT ARight, INT* res) override {
    *res = ALeft + ARight;
    return S_OK;
  }
  HRESULT negate(VARIANT_BOOL AValue, VARIANT_BOOL* res) override {
    *res = AValue == VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_label(BSTR* Value) override {
    *Value = SysAllocStringLen(m_label, SysStringLen(m_label));
    return S_OK;
  }
  HRESULT put_label(BSTR Value) override {
    SysFreeString(m_label);
    m_label = SysAllocStringLen(Value, SysStringLen(Value));
    return S_OK;
  }
  HRESULT fail(BSTR AMessage) override {
    ICreateErrorInfo* info = nullptr;
    if (CreateErrorInfo(&info) != S_OK) return E_FAIL;
    info->SetSource(const_cast<LPOLESTR>(u"Test.thing"));
    info->SetDescription(AMessage);
    info->SetHelpFile(const_cast<LPOLESTR>(u"thing.hlp"));
    info->SetHelpContext(42);
    IErrorInfo* error = nullptr;
    info->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&error));
    SetErrorInfo(0, error);
    error->Release();
    info->Release();
    return E_UNEXPECTED;
  }

 private:
  BSTR m_label = nullptr;
};

// A caller's argument, built into a VARIANT for one call.
struct Argument {
  VARTYPE vt;
  std::u16string text;
  LONG number;
};

Argument TextArgument(std::u16string text) {
  return {VT_BSTR, std::move(text), 0};
}
Argument Number(LONG number) {
  return {VT_I4, u"", number};
}
Argument Missing() {
  return {VT_ERROR, u"", DISP_E_PARAMNOTFOUND};
}

// The arguments in rgvarg's order: named first, then the positional ones
// reversed.
class Arguments {
 public:
  Arguments(const std::vector<Argument>& positional, const std::vector<Argument>& named,
            std::vector<DISPID> named_ids)
      : m_named_ids(std::move(named_ids)) {
    for (const Argument& argument : named) Add(argument);
    for (auto it = positional.rbegin(); it != positional.rend(); ++it) Add(*it);
  }
  ~Arguments() {
    for (VARIANT& value : m_values) VariantClear(&value);
  }
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  DISPPARAMS* Params() {
    m_params = {m_values.empty() ? nullptr : m_values.data(),
                m_named_ids.empty() ? nullptr : m_named_ids.data(),
                static_cast<UINT>(m_values.size()), static_cast<UINT>(m_named_ids.size())};
    return &m_params;
  }

 private:
  void Add(const Argument& argument) {
    VARIANT value;
    VariantInit(&value);
    value.vt = argument.vt;
    if (argument.vt == VT_BSTR) {
      value.bstrVal = SysAllocString(argument.text.c_str());
    } else {
      value.lVal = argument.number;
    }
    m_values.push_back(value);
  }

  std::vector<VARIANT> m_values;
  std::vector<DISPID> m_named_ids;
  DISPPARAMS m_params{};
};

class TypeInfoInvoke : public testing::Test {
 protected:
  void SetUp() override {
    LoadFixture(m_library);
    ASSERT_EQ(m_library->GetTypeInfoOfGuid(IID_ITestThing, m_info.Receive()), S_OK);
  }

  HRESULT Call(MEMBERID member, WORD flags, DISPPARAMS* params, VARIANT* result,
               EXCEPINFO* exception = nullptr, UINT* arg_error = nullptr) {
    return m_info->Invoke(static_cast<ITestThing*>(&m_thing), member, flags, params, result,
                          exception, arg_error);
  }

  Thing m_thing;
  ComPtr<ITypeLib> m_library;
  ComPtr<ITypeInfo> m_info;
};

TEST_F(TypeInfoInvoke, BindsCoercesAndFillsDefaults) {
  struct Case {
    const char* why;
    MEMBERID member;
    std::vector<Argument> positional;
    std::vector<Argument> named;
    std::vector<DISPID> named_ids;
    VARTYPE result_type;
    std::u16string text;
    LONG number;
  };
  const Case cases[] = {
      {"both given", 201, {TextArgument(u"a"), TextArgument(u"b")}, {}, {}, VT_BSTR, u"ab", 0},
      {"default without the optional flag", 201, {TextArgument(u"a")}, {}, {}, VT_BSTR, u"a!", 0},
      {"marked missing", 201, {TextArgument(u"a"), Missing()}, {}, {}, VT_BSTR, u"a!", 0},
      {"number to text", 201, {Number(12), Number(3)}, {}, {}, VT_BSTR, u"123", 0},
      {"text to number", 202, {TextArgument(u"5"), Number(2)}, {}, {}, VT_I4, u"", 7},
      {"integer default", 202, {Number(1)}, {}, {}, VT_I4, u"", 6},
      {"named by position", 202, {Number(1)}, {Number(10)}, {1}, VT_I4, u"", 11},
      {"named only", 202, {}, {Number(10), Number(4)}, {1, 0}, VT_I4, u"", 14},
      {"boolean default", 203, {}, {}, {}, VT_BOOL, u"", VARIANT_FALSE},
      {"text to boolean", 203, {TextArgument(u"False")}, {}, {}, VT_BOOL, u"", VARIANT_TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Arguments arguments(c.positional, c.named, c.named_ids);
    VARIANT result;
    VariantInit(&result);
    UINT arg_error = 99;
    ASSERT_EQ(Call(c.member, DISPATCH_METHOD, arguments.Params(), &result, nullptr, &arg_error),
              S_OK);
    ASSERT_EQ(result.vt, c.result_type);
    if (c.result_type == VT_BSTR) {
      EXPECT_EQ(Text(result.bstrVal), c.text);
    } else if (c.result_type == VT_BOOL) {
      EXPECT_EQ(result.boolVal, c.number);
    } else {
      EXPECT_EQ(result.lVal, c.number);
    }
    VariantClear(&result);
  }
}

TEST_F(TypeInfoInvoke, ReadsArgumentsByReference) {
  BSTR text = SysAllocString(u"x");
  VARIANT inner;
  VariantInit(&inner);
  inner.vt = VT_BSTR;
  inner.bstrVal = SysAllocString(u"y");
  VARIANT args[2];
  args[1].vt = VT_BYREF | VT_BSTR;  // AText
  args[1].pbstrVal = &text;
  args[0].vt = VT_BYREF | VT_VARIANT;  // ASuffix
  args[0].pvarVal = &inner;
  DISPPARAMS params{args, nullptr, 2, 0};
  VARIANT result;
  ASSERT_EQ(Call(201, DISPATCH_METHOD, &params, &result), S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(Take(result.bstrVal), u"xy");
  SysFreeString(text);
  VariantClear(&inner);
}

TEST_F(TypeInfoInvoke, RefusesWrongArguments) {
  struct Case {
    const char* why;
    MEMBERID member;
    WORD flags;
    std::vector<Argument> positional;
    std::vector<Argument> named;
    std::vector<DISPID> named_ids;
    HRESULT expected;
    UINT arg_error;  // 99: left alone
  };
  const Case cases[] = {
      {"unknown identifier", 299, DISPATCH_METHOD, {}, {}, {}, DISP_E_MEMBERNOTFOUND, 99},
      {"put of a method", 201, DISPATCH_PROPERTYPUT, {}, {}, {}, DISP_E_MEMBERNOTFOUND, 99},
      {"method call of a property", 204, DISPATCH_METHOD, {}, {}, {}, DISP_E_MEMBERNOTFOUND, 99},
      {"required argument missing", 201, DISPATCH_METHOD, {}, {}, {}, DISP_E_BADPARAMCOUNT, 99},
      {"too many",
       202,
       DISPATCH_METHOD,
       {Number(1), Number(2), Number(3)},
       {},
       {},
       DISP_E_BADPARAMCOUNT,
       99},
      {"not a number",
       202,
       DISPATCH_METHOD,
       {TextArgument(u"x"), Number(1)},
       {},
       {},
       DISP_E_TYPEMISMATCH,
       1},
      {"second not a number",
       202,
       DISPATCH_METHOD,
       {Number(1), TextArgument(u"x")},
       {},
       {},
       DISP_E_TYPEMISMATCH,
       0},
      {"named not a boolean",
       203,
       DISPATCH_METHOD,
       {},
       {TextArgument(u"maybe")},
       {0},
       DISP_E_TYPEMISMATCH,
       0},
      {"required marked missing",
       202,
       DISPATCH_METHOD,
       {Missing(), Number(1)},
       {},
       {},
       DISP_E_PARAMNOTOPTIONAL,
       1},
      {"named beyond the parameters",
       202,
       DISPATCH_METHOD,
       {Number(1)},
       {Number(2)},
       {2},
       DISP_E_PARAMNOTFOUND,
       0},
      {"named twice", 202, DISPATCH_METHOD, {Number(1)}, {Number(2)}, {0}, DISP_E_PARAMNOTFOUND, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Arguments arguments(c.positional, c.named, c.named_ids);
    VARIANT result = Leftover();
    UINT arg_error = 99;
    EXPECT_EQ(Call(c.member, c.flags, arguments.Params(), &result, nullptr, &arg_error),
              c.expected);
    EXPECT_EQ(arg_error, c.arg_error);
    // Empty whatever it held before, so the caller may clear it.
    EXPECT_EQ(result.vt, VT_EMPTY);
  }
  VARIANT result = Leftover();
  EXPECT_EQ(m_info->Invoke(nullptr, 201, DISPATCH_METHOD, nullptr, &result, nullptr, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(result.vt, VT_EMPTY);
}

TEST_F(TypeInfoInvoke, GetsAndPutsAPropertyUnderOneIdentifier) {
  Arguments value({}, {TextArgument(u"первый")}, {DISPID_PROPERTYPUT});
  VARIANT result;
  // A put may come with the put-by-reference bit beside it.
  ASSERT_EQ(Call(204, DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF, value.Params(), &result),
            S_OK);
  EXPECT_EQ(result.vt, VT_EMPTY);
  // A get may come as a method call too, as script hosts ask.
  ASSERT_EQ(Call(204, DISPATCH_METHOD | DISPATCH_PROPERTYGET, nullptr, &result), S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(Take(result.bstrVal), u"первый");

  Arguments positional({Number(7)}, {}, {});
  ASSERT_EQ(Call(204, DISPATCH_PROPERTYPUT, positional.Params(), nullptr), S_OK);
  ASSERT_EQ(Call(204, DISPATCH_PROPERTYGET, nullptr, &result), S_OK);
  EXPECT_EQ(Take(result.bstrVal), u"7");
}

TEST_F(TypeInfoInvoke, TurnsAFailureIntoAnException) {
  Arguments message({TextArgument(u"Что-то не так")}, {}, {});
  VARIANT result;
  EXCEPINFO exception;
  ASSERT_EQ(Call(205, DISPATCH_METHOD, message.Params(), &result, &exception), DISP_E_EXCEPTION);
  EXPECT_EQ(result.vt, VT_EMPTY);
  EXPECT_EQ(exception.scode, E_UNEXPECTED);
  EXPECT_EQ(exception.wCode, 0);
  EXPECT_EQ(Take(exception.bstrSource), u"Test.thing");
  EXPECT_EQ(Take(exception.bstrDescription), u"Что-то не так");
  EXPECT_EQ(Take(exception.bstrHelpFile), u"thing.hlp");
  EXPECT_EQ(exception.dwHelpContext, 42u);
  IErrorInfo* left = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE);  // taken over into the exception

  // With no EXCEPINFO to fill, the error information stays for the caller.
  ASSERT_EQ(Call(205, DISPATCH_METHOD, message.Params(), &result), DISP_E_EXCEPTION);
  EXPECT_EQ(GetErrorInfo(0, &left), S_OK);  // left for the caller
  left->Release();
}

}  // namespace
