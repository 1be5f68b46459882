// BSTR: a 32-bit byte length, the UTF-16 characters, a zero terminator; the
// pointer handed out points at the characters. A null BSTR is the empty text.
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/ole/automation.h"

namespace {

using Length = std::uint32_t;

Length CharCount(const OLECHAR* text) {
  Length count = 0;
  while (text[count] != u'\0') ++count;
  return count;
}

}  // namespace

extern "C" BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  const std::size_t bytes = sizeof(Length) + (std::size_t{length} + 1) * sizeof(OLECHAR);
  auto* block = static_cast<unsigned char*>(std::malloc(bytes));
  if (block == nullptr) return nullptr;
  const Length byte_length = length * sizeof(OLECHAR);
  std::memcpy(block, &byte_length, sizeof byte_length);
  auto* chars = reinterpret_cast<OLECHAR*>(block + sizeof(Length));
  if (text != nullptr) {
    std::memcpy(chars, text, std::size_t{length} * sizeof(OLECHAR));
  } else {
    std::memset(chars, 0, std::size_t{length} * sizeof(OLECHAR));
  }
  chars[length] = u'\0';
  return chars;
}

extern "C" BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  return SysAllocStringLen(text, CharCount(text));
}

extern "C" void SysFreeString(BSTR text) {
  if (text == nullptr) return;
  std::free(reinterpret_cast<unsigned char*>(text) - sizeof(Length));
}

extern "C" UINT SysStringLen(BSTR text) {
  if (text == nullptr) return 0;
  Length byte_length;
  std::memcpy(&byte_length, reinterpret_cast<unsigned char*>(text) - sizeof(Length),
              sizeof byte_length);
  return byte_length / sizeof(OLECHAR);
}
