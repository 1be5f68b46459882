// BSTR and ANSI text at the interface boundary, through the code pages.
#include "platform/ole/bstr_text.h"

#include <algorithm>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "platform/ole/automation.h"
#include "platform/ole/bstr_internal.h"
#include "platform/sys/code_pages.h"

std::u16string_view BstrView(BSTR text) {
  return text == nullptr ? std::u16string_view() : std::u16string_view(text, SysStringLen(text));
}

std::string AnsiFromBstr(BSTR text) {
  if (text == nullptr) return {};
  return platform::sys::FromWide(BstrView(text));
}

SecretBytes SecretFromBstr(BSTR text) {
  std::string converted = AnsiFromBstr(text);
  SecretBytes secret(converted);
  WipeSecret(converted.data(), converted.size());
  return secret;
}

std::string TakeAnsi(BSTR text) {
  std::string result = AnsiFromBstr(text);
  SysFreeString(text);
  return result;
}

BSTR BstrFromAnsi(std::string_view text) {
  // Room for the longest wide form, one unit per octet; what the
  // conversion leaves unwritten is never touched, and is given back.
  BSTR result = platform::ole::internal::AllocateBstr(text.size());
  if (result == nullptr) throw std::bad_alloc();
  const std::size_t length = platform::sys::ToWide(text, std::span(result, text.size()));
  return platform::ole::internal::TruncateBstr(result, length);
}

namespace {

// How many octets at the end of `text` start a UTF-8 sequence that may go
// on past it: those wait for the next block. Anywhere else a block may end,
// well formed or not: no octet before it is read together with one after.
std::size_t OpenSequenceTail(std::string_view text) {
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, text.size()); ++back) {
    const auto octet = static_cast<unsigned char>(text[text.size() - back]);
    if ((octet & 0xC0) == 0x80) continue;  // a continuation: look further back
    const std::size_t length = octet >= 0xF0 ? 4 : octet >= 0xE0 ? 3 : octet >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

// Octets read and converted at a time.
constexpr std::size_t kReadBlock = 256 << 10;

struct BstrFree {
  void operator()(OLECHAR* text) const { SysFreeString(text); }
};

}  // namespace

BSTR BstrFromAnsiRead(std::size_t octets, const std::function<std::size_t(std::span<char>)>& read) {
  std::unique_ptr<OLECHAR, BstrFree> result(platform::ole::internal::AllocateBstr(octets));
  if (!result) throw std::bad_alloc();
  const std::span<char16_t> room(result.get(), octets);
  std::vector<char> block(kReadBlock);
  std::size_t length = 0;
  std::size_t taken = 0;
  std::size_t held = 0;  // an open sequence's octets, moved to the block's start
  for (;;) {
    const std::size_t count = read(std::span(block).subspan(held));
    taken += count;
    if (taken > octets) throw std::bad_alloc();
    const std::string_view text(block.data(), held + count);
    // At the end even an open sequence is converted: ill-formed, as it is.
    held = count == 0 ? 0 : OpenSequenceTail(text);
    const std::string_view whole = text.substr(0, text.size() - held);
    length += platform::sys::ToWide(whole, room.subspan(length, whole.size()));
    if (count == 0) break;
    std::copy(text.end() - static_cast<std::ptrdiff_t>(held), text.end(), block.begin());
  }
  // The text may be a password: no copy of it stays in freed memory.
  WipeSecret(block.data(), block.size());
  return platform::ole::internal::TruncateBstr(result.release(), length);
}
