// VariantChangeType from a text of any UTF-16 units to each type a host may
// ask for, and the result back to a text.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/ole/automation.h"
#include "platform/ole/owned_variant.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr VARTYPE kTypes[] = {
      VT_EMPTY, VT_NULL, VT_I2,      VT_I4,    VT_R4,      VT_R8,      VT_CY, VT_DATE,
      VT_BSTR,  VT_BOOL, VT_I1,      VT_UI1,   VT_UI2,     VT_UI4,     VT_I8, VT_UI8,
      VT_INT,   VT_UINT, VT_DECIMAL, VT_ERROR, VT_VARIANT, VT_DISPATCH};
  varnock::fuzz::Input input(data, size);
  const VARTYPE type = kTypes[input.TakeByte() % std::size(kTypes)];
  const auto rest = input.Rest();
  std::vector<OLECHAR> units(rest.size() / 2);
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<OLECHAR>(rest[2 * i] | (rest[2 * i + 1] << 8));
  }
  OwnedVariant text;
  VARIANT& source = *text.Receive();
  source.vt = VT_BSTR;
  source.bstrVal = SysAllocStringLen(units.data(), static_cast<UINT>(units.size()));
  OwnedVariant converted;
  if (VariantChangeType(converted.Receive(), &source, 0, type) >= 0) {
    OwnedVariant again;
    VariantChangeType(again.Receive(), &converted.Get(), 0, VT_BSTR);
  }
  return 0;
}
