// VARIANTs: coercion by VariantChangeType as the platform does it, copies,
// clearing, references and interface values.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "platform/ole/owned_variant.h"
#include "tests/support/fake_dispatch.h"

namespace {

struct Source {
  VARTYPE vt;
  std::int64_t integer;
  double real;
  const char16_t* text;
};

Source Text(const char16_t* text) {
  return {VT_BSTR, 0, 0, text};
}
Source I4(std::int32_t value) {
  return {VT_I4, value, 0, nullptr};
}
Source I2(std::int16_t value) {
  return {VT_I2, value, 0, nullptr};
}
Source UI1(std::uint8_t value) {
  return {VT_UI1, value, 0, nullptr};
}
Source R8(double value) {
  return {VT_R8, 0, value, nullptr};
}
Source R4(float value) {
  return {VT_R4, 0, value, nullptr};
}
Source Bool(bool value) {
  return {VT_BOOL, value ? -1 : 0, 0, nullptr};
}
Source Of(VARTYPE vt) {
  return {vt, 0, 0, nullptr};
}

void Build(const Source& source, VARIANT& v) {
  v.vt = source.vt;
  switch (source.vt) {
    case VT_BSTR:
      v.bstrVal = SysAllocString(source.text);
      break;
    case VT_R8:
      v.dblVal = source.real;
      break;
    case VT_R4:
      v.fltVal = static_cast<float>(source.real);
      break;
    case VT_I2:
    case VT_BOOL:
      v.iVal = static_cast<std::int16_t>(source.integer);
      break;
    case VT_UI1:
      v.bVal = static_cast<std::uint8_t>(source.integer);
      break;
    case VT_ERROR:
      v.scode = DISP_E_PARAMNOTFOUND;
      break;
    default:
      v.lVal = static_cast<std::int32_t>(source.integer);
  }
}

// The value as "TYPE:value", for comparing against the table.
std::string Describe(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY:
      return "EMPTY";
    case VT_NULL:
      return "NULL";
    case VT_I2:
      return "I2:" + std::to_string(v.iVal);
    case VT_UI1:
      return "UI1:" + std::to_string(v.bVal);
    case VT_I4:
      return "I4:" + std::to_string(v.lVal);
    case VT_R8:
      return "R8:" + std::to_string(v.dblVal);
    case VT_BOOL:
      return "BOOL:" + std::to_string(v.boolVal);
    case VT_BSTR: {
      std::string text = "BSTR:";
      for (UINT i = 0; i < SysStringLen(v.bstrVal); ++i) text += static_cast<char>(v.bstrVal[i]);
      return text;
    }
    case VT_ERROR:
      return "ERROR";
    default:
      return "vt " + std::to_string(v.vt);
  }
}

struct Case {
  const char* why;
  Source source;
  USHORT flags;
  VARTYPE target;
  HRESULT result;
  const char* expected;  // when the change succeeds
};

const Case kCases[] = {
    {"a decimal text", Text(u"5"), 0, VT_I4, S_OK, "I4:5"},
    {"blanks around a number", Text(u"  -42\t "), 0, VT_I4, S_OK, "I4:-42"},
    {"a fraction rounds half to even (down)", Text(u"2.5"), 0, VT_I4, S_OK, "I4:2"},
    {"a fraction rounds half to even (up)", Text(u"3.5"), 0, VT_I4, S_OK, "I4:4"},
    {"a fraction rounds to nearest", Text(u"-7.6"), 0, VT_I4, S_OK, "I4:-8"},
    {"an exponent", Text(u"1.5e3"), 0, VT_I4, S_OK, "I4:1500"},
    {"a leading plus", Text(u"+17"), 0, VT_I4, S_OK, "I4:17"},
    {"the largest 32-bit integer", Text(u"2147483647"), 0, VT_I4, S_OK, "I4:2147483647"},
    {"one more overflows", Text(u"2147483648"), 0, VT_I4, DISP_E_OVERFLOW, ""},
    {"a huge exponent overflows", Text(u"1e400"), 0, VT_R8, DISP_E_OVERFLOW, ""},
    {"a huge negative number overflows", Text(u"-1e400"), 0, VT_I4, DISP_E_OVERFLOW, ""},
    {"a tiny number is zero", Text(u"1e-400"), 0, VT_I4, S_OK, "I4:0"},
    {"a small real prints with an exponent", R8(-1.5e-7), 0, VT_BSTR, S_OK, "BSTR:-1.5E-07"},
    {"a word is no number", Text(u"five"), 0, VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"the empty text is no number", Text(u""), 0, VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"only blanks are no number", Text(u"   "), 0, VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"a number with trailing text", Text(u"5x"), 0, VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"two signs", Text(u"--5"), 0, VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"a bare exponent", Text(u"1e"), 0, VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"the word True is no integer", Text(u"True"), 0, VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"a null text is empty", {VT_BSTR, 0, 0, nullptr}, 0, VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"True in any case", Text(u"tRuE"), 0, VT_BOOL, S_OK, "BOOL:-1"},
    {"False", Text(u"False"), 0, VT_BOOL, S_OK, "BOOL:0"},
    {"a nonzero number is true", Text(u"3"), 0, VT_BOOL, S_OK, "BOOL:-1"},
    {"zero is false", Text(u"0"), 0, VT_BOOL, S_OK, "BOOL:0"},
    {"a fraction is true", Text(u"0.25"), 0, VT_BOOL, S_OK, "BOOL:-1"},
    {"yes is no boolean", Text(u"yes"), 0, VT_BOOL, DISP_E_TYPEMISMATCH, ""},
    {"true as a number text", Bool(true), 0, VT_BSTR, S_OK, "BSTR:-1"},
    {"false as a number text", Bool(false), 0, VT_BSTR, S_OK, "BSTR:0"},
    {"true as a word", Bool(true), VARIANT_ALPHABOOL, VT_BSTR, S_OK, "BSTR:True"},
    {"false as a word", Bool(false), VARIANT_ALPHABOOL, VT_BSTR, S_OK, "BSTR:False"},
    {"true as an integer", Bool(true), 0, VT_I4, S_OK, "I4:-1"},
    {"an integer as a boolean", I4(-9), 0, VT_BOOL, S_OK, "BOOL:-1"},
    {"an integer as a text", I4(-123), 0, VT_BSTR, S_OK, "BSTR:-123"},
    {"a 16-bit integer widens", I2(-5), 0, VT_I4, S_OK, "I4:-5"},
    {"a 32-bit integer narrows", I4(40000), 0, VT_I2, DISP_E_OVERFLOW, ""},
    {"a byte takes no negative", I4(-1), 0, VT_UI1, DISP_E_OVERFLOW, ""},
    {"a byte as a text", UI1(200), 0, VT_BSTR, S_OK, "BSTR:200"},
    {"a real rounds half to even", R8(-2.5), 0, VT_I4, S_OK, "I4:-2"},
    {"a real too large for 32 bits", R8(3e9), 0, VT_I4, DISP_E_OVERFLOW, ""},
    {"a real as a text", R8(0.1), 0, VT_BSTR, S_OK, "BSTR:0.1"},
    {"a large real as a text", R8(1e20), 0, VT_BSTR, S_OK, "BSTR:1E+20"},
    {"a real with 15 digits", R8(2.0 / 3.0), 0, VT_BSTR, S_OK, "BSTR:0.666666666666667"},
    {"a single-precision real has 7 digits", R4(1.0f / 3), 0, VT_BSTR, S_OK, "BSTR:0.3333333"},
    {"a text as a real", Text(u" 2.25 "), 0, VT_R8, S_OK, "R8:2.250000"},
    {"empty is zero", Of(VT_EMPTY), 0, VT_I4, S_OK, "I4:0"},
    {"empty is false", Of(VT_EMPTY), 0, VT_BOOL, S_OK, "BOOL:0"},
    {"empty is the empty text", Of(VT_EMPTY), 0, VT_BSTR, S_OK, "BSTR:"},
    {"null is no integer", Of(VT_NULL), 0, VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"null is no text", Of(VT_NULL), 0, VT_BSTR, DISP_E_TYPEMISMATCH, ""},
    {"null stays null", Of(VT_NULL), 0, VT_NULL, S_OK, "NULL"},
    {"an error value is no text", Of(VT_ERROR), 0, VT_BSTR, DISP_E_TYPEMISMATCH, ""},
    {"anything becomes empty", Text(u"x"), 0, VT_EMPTY, S_OK, "EMPTY"},
    {"a text stays a text", Text(u"abc"), 0, VT_BSTR, S_OK, "BSTR:abc"},
    {"no target of an unknown type", I4(1), 0, 0x0FFF, DISP_E_BADVARTYPE, ""},
    {"no by-reference target", I4(1), 0, VT_BYREF | VT_I4, DISP_E_TYPEMISMATCH, ""},
};

class ChangeType : public testing::TestWithParam<Case> {};

TEST_P(ChangeType, FollowsThePlatformRules) {
  const Case& c = GetParam();
  OwnedVariant source, destination;
  Build(c.source, source.Get());
  EXPECT_EQ(VariantChangeType(&destination.Get(), &source.Get(), c.flags, c.target), c.result);
  if (c.result == S_OK) {
    EXPECT_EQ(Describe(destination.Get()), c.expected);
  } else {
    EXPECT_EQ(destination.Get().vt, VT_EMPTY) << "a failed change leaves the destination alone";
  }
}

INSTANTIATE_TEST_SUITE_P(Variant, ChangeType, testing::ValuesIn(kCases));

TEST(Variant, ChangesInPlace) {
  OwnedVariant value;
  value.Get().vt = VT_BSTR;
  value.Get().bstrVal = SysAllocString(u" 12 ");
  ASSERT_EQ(VariantChangeType(&value.Get(), &value.Get(), 0, VT_I4), S_OK);
  EXPECT_EQ(Describe(value.Get()), "I4:12");
  // A failed change in place keeps the source.
  value.Get().vt = VT_BSTR;
  value.Get().bstrVal = SysAllocString(u"x");
  EXPECT_EQ(VariantChangeType(&value.Get(), &value.Get(), 0, VT_BOOL), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Describe(value.Get()), "BSTR:x");
}

TEST(Variant, FollowsReferences) {
  BSTR text = SysAllocString(u"7");
  VARIANT_BOOL flag = VARIANT_TRUE;
  std::int32_t number = 300;
  OwnedVariant inner;
  inner.Get().vt = VT_I4;
  inner.Get().lVal = 9;
  struct Reference {
    VARTYPE vt;
    void* target;
    VARTYPE to;
    const char* expected;
  } const references[] = {
      {VT_BYREF | VT_BSTR, &text, VT_I4, "I4:7"},
      {VT_BYREF | VT_BOOL, &flag, VT_BSTR, "BSTR:-1"},
      {VT_BYREF | VT_I4, &number, VT_BSTR, "BSTR:300"},
      {VT_BYREF | VT_VARIANT, &inner.Get(), VT_BSTR, "BSTR:9"},
  };
  for (const Reference& r : references) {
    VARIANT source;
    source.vt = r.vt;
    source.byref = r.target;
    OwnedVariant destination;
    ASSERT_EQ(VariantChangeType(&destination.Get(), &source, 0, r.to), S_OK) << r.expected;
    EXPECT_EQ(Describe(destination.Get()), r.expected);
  }
  VARIANT dangling;
  dangling.vt = VT_BYREF | VT_I4;
  dangling.byref = nullptr;
  OwnedVariant destination;
  EXPECT_EQ(VariantChangeType(&destination.Get(), &dangling, 0, VT_BSTR), E_INVALIDARG);
  SysFreeString(text);
}

// Too large or too small is told by the value, not by the way it is written.
TEST(Variant, OutOfRangeTextsAreJudgedByTheirValue) {
  const std::u16string zeros(400, u'0');
  const std::u16string huge = u"1" + zeros + u"e-1";  // 1E+399
  const std::u16string tiny = u"0." + zeros + u"1";   // 1E-401
  struct Row {
    const char* why;
    std::u16string text;
    VARTYPE target;
    HRESULT result;
    const char* expected;
  };
  const Row rows[] = {
      {"a long number with a negative exponent", huge, VT_R8, DISP_E_OVERFLOW, ""},
      {"the same as an integer", huge, VT_I4, DISP_E_OVERFLOW, ""},
      {"the same in single precision", huge, VT_R4, DISP_E_OVERFLOW, ""},
      {"the same negative", u"-" + huge, VT_I8, DISP_E_OVERFLOW, ""},
      {"the same is still not zero", huge, VT_BOOL, S_OK, "BOOL:-1"},
      {"a long fraction", tiny, VT_R8, S_OK, "R8:0.000000"},
      {"the same as an integer", tiny, VT_I4, S_OK, "I4:0"},
      {"the same is false", tiny, VT_BOOL, S_OK, "BOOL:0"},
      {"a long fraction with a positive exponent", tiny + u"e+2", VT_I2, S_OK, "I2:0"},
      {"zeros before a huge number", u"000" + huge.substr(0, 320), VT_R8, DISP_E_OVERFLOW, ""},
      {"an exponent past any integer", u"1e99999999999999999999", VT_R8, DISP_E_OVERFLOW, ""},
      {"a negative exponent past any integer", u"1e-99999999999999999999", VT_I4, S_OK, "I4:0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    OwnedVariant source, destination;
    source.Get().vt = VT_BSTR;
    source.Get().bstrVal = SysAllocStringLen(row.text.data(), static_cast<UINT>(row.text.size()));
    EXPECT_EQ(VariantChangeType(&destination.Get(), &source.Get(), 0, row.target), row.result);
    if (row.result == S_OK) {
      EXPECT_EQ(Describe(destination.Get()), row.expected);
    }
  }
}

// A type the runtime does not know is refused and left as it is, as its
// contents cannot be released.
TEST(Variant, ClearRefusesUnknownTypes) {
  const VARTYPE unknown[] = {
      0x0FFF,         15,       VT_VARIANT,       VT_VOID,
      VT_HRESULT,     VT_LPSTR, VT_ARRAY | VT_I4, VT_BYREF | VT_EMPTY,
      0x8000 | VT_I4,
  };
  for (const VARTYPE type : unknown) {
    SCOPED_TRACE(type);
    VARIANT value;
    VariantInit(&value);
    value.vt = type;
    value.lVal = 7;
    EXPECT_EQ(VariantClear(&value), DISP_E_BADVARTYPE);
    EXPECT_EQ(value.vt, type);
    EXPECT_EQ(value.lVal, 7);
    OwnedVariant copy;
    EXPECT_EQ(VariantCopy(&copy.Get(), &value), DISP_E_BADVARTYPE);
    EXPECT_EQ(copy.Get().vt, VT_EMPTY);
    EXPECT_EQ(VariantCopy(&value, &copy.Get()), DISP_E_BADVARTYPE);
    EXPECT_EQ(value.vt, type);
  }
  // What a variant holds by reference is not its own to free.
  BSTR text = SysAllocString(u"kept");
  VARIANT inner;
  VariantInit(&inner);
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BYREF | VT_BSTR;
  value.byref = &text;
  EXPECT_EQ(VariantClear(&value), S_OK);
  EXPECT_EQ(value.vt, VT_EMPTY);
  value.vt = VT_BYREF | VT_VARIANT;
  value.pvarVal = &inner;
  EXPECT_EQ(VariantClear(&value), S_OK);
  EXPECT_EQ(std::u16string(text), u"kept");
  SysFreeString(text);
}

TEST(Variant, CopyDuplicatesTextsAndClearFreesThem) {
  OwnedVariant source, copy;
  source.Get().vt = VT_BSTR;
  source.Get().bstrVal = SysAllocStringLen(u"a\0b", 3);
  copy.Get().vt = VT_BSTR;
  copy.Get().bstrVal = SysAllocString(u"old");  // replaced without a leak
  ASSERT_EQ(VariantCopy(&copy.Get(), &source.Get()), S_OK);
  ASSERT_EQ(copy.Get().vt, VT_BSTR);
  EXPECT_NE(copy.Get().bstrVal, source.Get().bstrVal);
  EXPECT_EQ(std::u16string(copy.Get().bstrVal, SysStringLen(copy.Get().bstrVal)),
            std::u16string(u"a\0b", 3));
  EXPECT_EQ(VariantClear(&copy.Get()), S_OK);
  EXPECT_EQ(copy.Get().vt, VT_EMPTY);
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

// An object that counts its references and answers 42 as its value.
class Counted final : public varnock::testing::FakeDispatch {
 public:
  HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    if (member != DISPID_VALUE || flags != DISPATCH_PROPERTYGET) return DISP_E_MEMBERNOTFOUND;
    result->vt = VT_I4;
    result->lVal = 42;
    return S_OK;
  }
};

TEST(Variant, InterfacesAreCountedAndGiveTheirValue) {
  Counted object;
  {
    OwnedVariant source, copy;
    source.Get().vt = VT_DISPATCH;
    source.Get().pdispVal = &object;
    object.AddRef();
    ASSERT_EQ(VariantCopy(&copy.Get(), &source.Get()), S_OK);
    EXPECT_EQ(object.references.load(), 3u);
    OwnedVariant text;
    ASSERT_EQ(VariantChangeType(&text.Get(), &source.Get(), 0, VT_BSTR), S_OK);
    EXPECT_EQ(Describe(text.Get()), "BSTR:42");
    EXPECT_EQ(VariantChangeType(&text.Get(), &source.Get(), VARIANT_NOVALUEPROP, VT_BSTR),
              DISP_E_TYPEMISMATCH);
    OwnedVariant unknown;
    ASSERT_EQ(VariantChangeType(&unknown.Get(), &source.Get(), 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(object.references.load(), 4u);
  }
  EXPECT_EQ(object.references.load(), 1u);
}

TEST(Variant, AValueThatHoldsNoObjectIsNoInterface) {
  for (const VARTYPE type : {VT_DISPATCH, VT_UNKNOWN}) {
    OwnedVariant text("0123456789abcdef");
    OwnedVariant number(0x1234);
    for (OwnedVariant* source : {&text, &number}) {
      OwnedVariant result;
      EXPECT_EQ(VariantChangeType(&result.Get(), &source->Get(), 0, type), DISP_E_TYPEMISMATCH);
      EXPECT_EQ(result.Type(), VT_EMPTY);
    }
  }
}

}  // namespace
