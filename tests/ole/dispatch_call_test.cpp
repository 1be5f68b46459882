// DispCallFunc: calls of vtable slots and plain functions with arguments and
// results of each automation type, and what it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// Every integer type, more of them than travel in registers: each value as
// text, so that a wrong widening or a shifted argument shows.
std::string Integers(std::int8_t a, BYTE b, SHORT c, USHORT d, LONG e, ULONG f, std::int64_t g,
                     std::uint64_t h, VARIANT_BOOL i, SHORT j, LONG k, BYTE l, SHORT m, LONG n,
                     LONG o) {
  std::string text;
  for (const long long value :
       {static_cast<long long>(a), static_cast<long long>(b), static_cast<long long>(c),
        static_cast<long long>(d), static_cast<long long>(e), static_cast<long long>(f),
        static_cast<long long>(g), static_cast<long long>(i), static_cast<long long>(j),
        static_cast<long long>(k), static_cast<long long>(l), static_cast<long long>(m),
        static_cast<long long>(n), static_cast<long long>(o)}) {
    text += std::to_string(value) + " ";
  }
  return text + std::to_string(h);
}

HRESULT IntegersInto(std::int8_t a, BYTE b, SHORT c, USHORT d, LONG e, ULONG f, std::int64_t g,
                     std::uint64_t h, VARIANT_BOOL i, SHORT j, LONG k, BYTE l, SHORT m, LONG n,
                     LONG o, std::string* out) {
  *out = Integers(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o);
  return S_OK;
}

HRESULT SixteenInto(LONG a, LONG b, LONG c, LONG d, LONG e, LONG f, LONG g, LONG h, LONG i, LONG j,
                    LONG k, LONG l, LONG m, LONG n, LONG o, LONG p, std::string* out) {
  std::string text;
  for (const LONG value : {a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p}) {
    text += std::to_string(value) + " ";
  }
  *out = text;
  return S_OK;
}

bool FfiIsLoaded() {
  std::ifstream maps("/proc/self/maps");
  const std::string all((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  return all.find("libffi") != std::string::npos;
}

TEST(DispCallFunc, PassesIntegersOfEveryWidthWithoutLibffiAndFloatingPointThroughIt) {
  const bool loaded_before = FfiIsLoaded();
  const VARTYPE types[] = {VT_I1,   VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_I8, VT_UI8,
                           VT_BOOL, VT_I2,  VT_I4, VT_UI1, VT_I2, VT_I4,  VT_I4, VT_PTR};
  std::vector<VARIANT> values(std::size(types));
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] = Make(types[i]);
    // What the rest of the union holds must not reach the callee.
    values[i].ullVal = 0xA5A5A5A5A5A5A5A5ULL;
  }
  values[0].cVal = -5;
  values[1].bVal = 250;
  values[2].iVal = -30000;
  values[3].uiVal = 65000;
  values[4].lVal = -2000000000;
  values[5].ulVal = 4000000000U;
  values[6].llVal = -9000000000000000000LL;
  values[7].ullVal = 18000000000000000000ULL;
  values[8].boolVal = VARIANT_TRUE;
  values[9].iVal = -1;
  values[10].lVal = -7;
  values[11].bVal = 1;
  values[12].iVal = 2;
  values[13].lVal = -3;
  values[14].lVal = 4;
  values[15].byref = &out;
  std::vector<VARIANTARG*> arguments;
  for (VARIANT& value : values) arguments.push_back(&value);
  VARTYPE call_types[std::size(types)];
  std::copy(std::begin(types), std::end(types), call_types);
  VARIANT result;
  ASSERT_EQ(
      DispCallFunc(nullptr, reinterpret_cast<ULONG_PTR>(&IntegersInto), CC_STDCALL, VT_HRESULT,
                   static_cast<UINT>(values.size()), call_types, arguments.data(), &result),
      S_OK);
  EXPECT_EQ(result.lVal, S_OK);
  EXPECT_EQ(out, Integers(-5, 250, -30000, 65000, -2000000000, 4000000000U, -9000000000000000000LL,
                          18000000000000000000ULL, VARIANT_TRUE, -1, -7, 1, 2, -3, 4));
  // An earlier call in this process may have loaded it (ctest runs each test alone).
  if (!loaded_before) {
    EXPECT_FALSE(FfiIsLoaded()) << "a call of integers alone loads no libffi";
  }

  // Seventeen arguments are more than a direct call takes.
  std::vector<VARIANT> longs(16, Make(VT_I4));
  VARTYPE long_types[17];
  std::vector<VARIANTARG*> long_arguments;
  for (std::size_t i = 0; i < longs.size(); ++i) {
    longs[i].lVal = static_cast<LONG>(i) - 8;
    long_types[i] = VT_I4;
    long_arguments.push_back(&longs[i]);
  }
  VARIANT target = Make(VT_PTR);
  target.byref = &out;
  long_types[16] = VT_PTR;
  long_arguments.push_back(&target);
  ASSERT_EQ(DispCallFunc(nullptr, reinterpret_cast<ULONG_PTR>(&SixteenInto), CC_STDCALL, VT_HRESULT,
                         17, long_types, long_arguments.data(), &result),
            S_OK);
  EXPECT_EQ(out, "-8 -7 -6 -5 -4 -3 -2 -1 0 1 2 3 4 5 6 7 ");
  EXPECT_TRUE(FfiIsLoaded());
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
