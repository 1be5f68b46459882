// The text forms the host prints.
#include "host/automation_text.h"

#include "host/failure.h"
#include "platform/ole/automation.h"
#include "platform/ole/bstr_text.h"
#include "platform/ole/owned_variant.h"

namespace varnock::host {

std::string ValueText(const VARIANT& value) {
  switch (value.vt) {
    case VT_BSTR:
      return AnsiFromBstr(value.bstrVal);
    case VT_BOOL:
      return value.boolVal != VARIANT_FALSE ? "True" : "False";
    default: {
      OwnedVariant text;
      const HRESULT result = VariantChangeType(text.Receive(), &value, 0, VT_BSTR);
      if (FAILED(result)) throw Failure::FromCode(result);
      return ValueText(text.Get());
    }
  }
}

}  // namespace varnock::host
