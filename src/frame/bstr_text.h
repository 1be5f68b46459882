// Conversions at the interface boundary: the product works on 8-bit texts in
// the ANSI code page (UTF-8 here), hosts pass UTF-16 BSTRs.
#pragma once

#include <string>
#include <string_view>

#include "platform/ole/types.h"

namespace varnock {

// A BSTR's text; a null BSTR is "".
std::string AnsiFromBstr(BSTR text);
// A BSTR's text, as AnsiFromBstr gives it, with the BSTR freed.
std::string TakeAnsi(BSTR text);
// A new BSTR the caller owns.
BSTR BstrFromAnsi(std::string_view text);

// The owner of one BSTR: an argument of a call through one of the library's
// own interfaces, or the out result that such a call hands over.
//
//   const TBstr path(folder);
//   TBstr answer;
//   CheckNestedCall(self.createDirTree(path.Get(), answer.Receive()));
class TBstr {
 public:
  TBstr() = default;
  explicit TBstr(std::string_view text) : m_text(BstrFromAnsi(text)) {}
  TBstr(const TBstr&) = delete;
  TBstr& operator=(const TBstr&) = delete;
  ~TBstr();

  BSTR Get() const { return m_text; }
  // Frees the held text and gives the out argument of a call that hands over a new one.
  BSTR* Receive();
  std::string Text() const { return AnsiFromBstr(m_text); }

 private:
  BSTR m_text = nullptr;
};

inline VARIANT_BOOL ToVariantBool(bool value) {
  return value ? VARIANT_TRUE : VARIANT_FALSE;
}

}  // namespace varnock
