// What tests of the automation runtime's interfaces share: an owner for
// interface pointers and the texts of BSTRs.
#pragma once

#include <string>
#include <string_view>

#include "platform/ole/automation.h"

namespace varnock::testing {

// Releases the interface it holds.
template <typename T>
class Ref {
 public:
  Ref() = default;
  ~Ref() { Reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;

  // Releases what is held and gives the out argument of a call.
  T** Out() {
    Reset();
    return &m_pointer;
  }
  T* operator->() const { return m_pointer; }
  T* Get() const { return m_pointer; }
  void Reset() {
    if (m_pointer != nullptr) m_pointer->Release();
    m_pointer = nullptr;
  }

 private:
  T* m_pointer = nullptr;
};

// The text of `text`, which is freed; a null BSTR is "".
inline std::u16string Take(BSTR text) {
  std::u16string copy(text == nullptr ? u"" : text, SysStringLen(text));
  SysFreeString(text);
  return copy;
}

// ASCII text widened to UTF-16.
inline std::u16string Wide(std::string_view text) {
  return {text.begin(), text.end()};
}

}  // namespace varnock::testing
