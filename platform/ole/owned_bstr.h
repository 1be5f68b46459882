// OwnedBstr: the owner of one BSTR, an argument passed to a call or the out
// result that a call hands over. A null BSTR is the empty text.
//
//   const OwnedBstr path(BstrFromAnsi(folder));
//   OwnedBstr answer;
//   CheckNestedCall(self.createDirTree(path.Get(), answer.Receive()));
//   return AnsiFromBstr(answer.Get());
//
// Move-only; texts go in and out through the free conversions of
// bstr_text.h. Header-only, so hosts and the product share it.
#pragma once

#include <utility>

#include "platform/ole/automation.h"

class OwnedBstr {
 public:
  OwnedBstr() = default;
  // Adopts a BSTR that the caller owns.
  explicit OwnedBstr(BSTR text) : m_text(text) {}
  OwnedBstr(OwnedBstr&& other) noexcept : m_text(std::exchange(other.m_text, nullptr)) {}
  OwnedBstr& operator=(OwnedBstr&& other) noexcept {
    std::swap(m_text, other.m_text);
    return *this;
  }
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;
  ~OwnedBstr() { SysFreeString(m_text); }

  BSTR Get() const { return m_text; }
  // Frees the held text and gives the out argument of a call that hands over
  // a new one.
  BSTR* Receive() {
    SysFreeString(std::exchange(m_text, nullptr));
    return &m_text;
  }
  // Gives up the text to a callee that frees it (a VARIANT, say).
  BSTR Detach() { return std::exchange(m_text, nullptr); }

 private:
  BSTR m_text = nullptr;
};
