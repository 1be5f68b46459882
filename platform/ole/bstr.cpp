// BSTR: a 32-bit byte length, the UTF-16 characters, a zero terminator; the
// pointer handed out points at the characters. A null BSTR is the empty text.
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/ole/automation.h"
#include "platform/ole/bstr_internal.h"
#include "platform/ole/bstr_text.h"
#include "platform/sys/memory_advice.h"

namespace {

using Length = std::uint32_t;

Length CharCount(const OLECHAR* text) {
  Length count = 0;
  while (text[count] != u'\0') ++count;
  return count;
}

}  // namespace

namespace platform::ole::internal {

BSTR AllocateBstr(std::size_t length) {
  if (length > kMaximumBstrLength) return nullptr;
  const std::size_t size = sizeof(Length) + (length + 1) * sizeof(OLECHAR);
  auto* block = static_cast<unsigned char*>(std::malloc(size));
  if (block == nullptr) return nullptr;
  platform::sys::AdviseLargeBlock(block, size);
  const auto byte_length = static_cast<Length>(length * sizeof(OLECHAR));
  std::memcpy(block, &byte_length, sizeof byte_length);
  auto* chars = reinterpret_cast<OLECHAR*>(block + sizeof(Length));
  chars[length] = u'\0';
  return chars;
}

BSTR TruncateBstr(BSTR text, std::size_t length) {
  auto* block = reinterpret_cast<unsigned char*>(text) - sizeof(Length);
  const auto byte_length = static_cast<Length>(length * sizeof(OLECHAR));
  std::memcpy(block, &byte_length, sizeof byte_length);
  text[length] = u'\0';
  // Shrinking keeps the block where it is; should it fail, the larger
  // block still holds the text.
  if (void* smaller = std::realloc(block, sizeof(Length) + (length + 1) * sizeof(OLECHAR))) {
    block = static_cast<unsigned char*>(smaller);
  }
  return reinterpret_cast<OLECHAR*>(block + sizeof(Length));
}

}  // namespace platform::ole::internal

extern "C" BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  BSTR result = platform::ole::internal::AllocateBstr(length);
  if (result == nullptr) return nullptr;
  if (text != nullptr) {
    std::memcpy(result, text, std::size_t{length} * sizeof(OLECHAR));
  } else {
    std::memset(result, 0, std::size_t{length} * sizeof(OLECHAR));
  }
  return result;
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
