// DispCallFunc: calls of vtable slots and plain functions with arguments and
// results of each automation type, and what it refuses.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"

namespace {

// An interface whose slots take every kind of argument DispCallFunc passes.
struct ISample : IUnknown {
  virtual HRESULT Mixed(BSTR text, VARIANT_BOOL flag, LONG number, SHORT small, double real,
                        BSTR* out) = 0;
  virtual LONG Sum(LONG a, LONG b) = 0;
  virtual void Touch() = 0;
  virtual double Half(double value) = 0;
  virtual VARIANT_BOOL Negate(VARIANT_BOOL value) = 0;

 protected:
  ~ISample() = default;
};

class Sample final : public ISample {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Mixed(BSTR text, VARIANT_BOOL flag, LONG number, SHORT small, double real,
                BSTR* out) override {
    std::u16string line(text, SysStringLen(text));
    line += flag == VARIANT_TRUE ? u" true " : u" false ";
    for (char c :
         std::to_string(number) + " " + std::to_string(small) + " " + std::to_string(real)) {
      line += static_cast<char16_t>(c);
    }
    *out = SysAllocString(line.c_str());
    return number < 0 ? E_UNEXPECTED : S_OK;
  }
  LONG Sum(LONG a, LONG b) override { return a + b; }
  void Touch() override { ++touched; }
  double Half(double value) override { return value / 2; }
  VARIANT_BOOL Negate(VARIANT_BOOL value) override {
    return value == VARIANT_TRUE ? VARIANT_FALSE : VARIANT_TRUE;
  }
  int touched = 0;
};

constexpr ULONG_PTR Slot(int index) {
  return index * sizeof(void*);
}

VARIANT Make(VARTYPE vt) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  return v;
}

TEST(DispCallFunc, PassesArgumentsByType) {
  Sample sample;
  ISample* instance = &sample;
  VARIANT text = Make(VT_BSTR), flag = Make(VT_BOOL), number = Make(VT_I4), small = Make(VT_I2),
          real = Make(VT_R8), out = Make(VT_BYREF | VT_BSTR);
  BSTR answer = nullptr;
  text.bstrVal = SysAllocString(u"call");
  flag.boolVal = VARIANT_TRUE;
  number.lVal = 123456;
  small.iVal = -7;
  real.dblVal = 0.5;
  out.pbstrVal = &answer;
  VARTYPE types[] = {VT_BSTR, VT_BOOL, VT_I4, VT_I2, VT_R8, VT_BYREF | VT_BSTR};
  VARIANTARG* arguments[] = {&text, &flag, &number, &small, &real, &out};
  VARIANT result;
  ASSERT_EQ(DispCallFunc(instance, Slot(3), CC_STDCALL, VT_HRESULT, 6, types, arguments, &result),
            S_OK);
  EXPECT_EQ(result.vt, VT_HRESULT);
  EXPECT_EQ(result.lVal, S_OK);
  EXPECT_EQ(std::u16string(answer), u"call true 123456 -7 0.500000");
  SysFreeString(answer);

  number.lVal = -1;
  ASSERT_EQ(DispCallFunc(instance, Slot(3), CC_STDCALL, VT_HRESULT, 6, types, arguments, &result),
            S_OK);
  EXPECT_EQ(result.lVal, E_UNEXPECTED) << "the callee's failure is the result, not the call's";
  SysFreeString(answer);
  VariantClear(&text);
}

TEST(DispCallFunc, ReturnsEachResultType) {
  Sample sample;
  ISample* instance = &sample;
  VARIANT a = Make(VT_I4), b = Make(VT_I4), result;
  a.lVal = 40;
  b.lVal = 2;
  VARTYPE two[] = {VT_I4, VT_I4};
  VARIANTARG* sum_arguments[] = {&a, &b};
  ASSERT_EQ(DispCallFunc(instance, Slot(4), CC_CDECL, VT_I4, 2, two, sum_arguments, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 42);

  ASSERT_EQ(DispCallFunc(instance, Slot(5), CC_STDCALL, VT_EMPTY, 0, nullptr, nullptr, &result),
            S_OK);
  EXPECT_EQ(result.vt, VT_EMPTY);
  ASSERT_EQ(DispCallFunc(instance, Slot(5), CC_STDCALL, VT_VOID, 0, nullptr, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(sample.touched, 2);

  VARIANT real = Make(VT_R8);
  real.dblVal = 5;
  VARTYPE one_real[] = {VT_R8};
  VARIANTARG* half_arguments[] = {&real};
  ASSERT_EQ(
      DispCallFunc(instance, Slot(6), CC_STDCALL, VT_R8, 1, one_real, half_arguments, &result),
      S_OK);
  EXPECT_EQ(result.dblVal, 2.5);

  VARIANT flag = Make(VT_BOOL);
  flag.boolVal = VARIANT_FALSE;
  VARTYPE one_bool[] = {VT_BOOL};
  VARIANTARG* negate_arguments[] = {&flag};
  ASSERT_EQ(
      DispCallFunc(instance, Slot(7), CC_STDCALL, VT_BOOL, 1, one_bool, negate_arguments, &result),
      S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);
  EXPECT_EQ(result.boolVal, VARIANT_TRUE);
}

LONG Twice(LONG value) {
  return value * 2;
}

TEST(DispCallFunc, CallsAPlainFunctionWithoutInstance) {
  VARIANT value = Make(VT_I4), result;
  value.lVal = 21;
  VARTYPE types[] = {VT_I4};
  VARIANTARG* arguments[] = {&value};
  ASSERT_EQ(DispCallFunc(nullptr, reinterpret_cast<ULONG_PTR>(&Twice), CC_STDCALL, VT_I4, 1, types,
                         arguments, &result),
            S_OK);
  EXPECT_EQ(result.lVal, 42);
}

TEST(DispCallFunc, RefusesWhatItCannotPass) {
  Sample sample;
  ISample* instance = &sample;
  VARIANT value = Make(VT_VARIANT), result;
  VARTYPE types[] = {VT_VARIANT};
  VARIANTARG* arguments[] = {&value};
  EXPECT_EQ(DispCallFunc(instance, Slot(5), CC_STDCALL, VT_EMPTY, 1, types, arguments, &result),
            DISP_E_BADVARTYPE);
  EXPECT_EQ(DispCallFunc(instance, Slot(5), CC_FASTCALL, VT_EMPTY, 0, nullptr, nullptr, &result),
            E_INVALIDARG);
  EXPECT_EQ(DispCallFunc(instance, 3, CC_STDCALL, VT_EMPTY, 0, nullptr, nullptr, &result),
            E_INVALIDARG)
      << "an offset between two slots";
  EXPECT_EQ(sample.touched, 0);
}

}  // namespace
