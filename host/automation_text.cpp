// The text forms the host prints.
#include "host/automation_text.h"

#include <algorithm>

#include "host/failure.h"
#include "platform/ole/automation.h"
#include "platform/ole/bstr_text.h"
#include "platform/ole/owned_variant.h"
#include "platform/sys/code_pages.h"

namespace varnock::host {
namespace {

// Wide characters converted at a time: the printed form of a piece stays
// small enough to be reused from the heap.
constexpr std::size_t kPrintedPiece = 16384;

}  // namespace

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

void WriteValueText(std::ostream& out, const VARIANT& value) {
  if (value.vt != VT_BSTR) {
    out << ValueText(value);
    return;
  }
  for (std::u16string_view text = BstrView(value.bstrVal); !text.empty();) {
    std::size_t length = std::min(kPrintedPiece, text.size());
    // A surrogate pair stays in one piece, to be converted as the pair it is.
    if (length < text.size() && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) {
      --length;
    }
    out << platform::sys::FromWide(text.substr(0, length));
    text.remove_prefix(length);
  }
}

}  // namespace varnock::host
