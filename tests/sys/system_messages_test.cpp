// System message texts: the text of each code, and a text for every code
// that the codes header lists.
#include "platform/sys/system_messages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "platform/base/error_codes.h"

namespace {

using platform::sys::SysErrorMessage;
using platform::sys::SystemMessage;

// Checks the two lookups that turn a system code into text. A table pairs each code with its full
// text and its trimmed one, and the parameterized test runs both lookups on every row. For a code
// without a text the first lookup gives nullopt and the second an empty string. The last test
// reads the codes header as plain text, picks out declarations with a regular expression and asks
// for the text of each code found.
struct Message {
  DWORD code;
  const char* system;
  const char* trimmed;
};

// Keeps the bits of a failure code, whose top bit is set; a negative constant in the braces of a
// row would be rejected as narrowing.
constexpr DWORD Code(HRESULT hr) {
  return static_cast<DWORD>(hr);
}

const Message kMessages[] = {
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.",
     "The system cannot find the file specified"},
    {ERROR_ACCESS_DENIED, "Access is denied.", "Access is denied"},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file.",
     "The system cannot open the file"},
    {ERROR_CANCELLED, "The operation was canceled by the user.",
     "The operation was canceled by the user"},
    {Code(E_UNEXPECTED), "Catastrophic failure", "Catastrophic failure"},
    {Code(DISP_E_EXCEPTION), "Exception occurred.", "Exception occurred"},
    {Code(DISP_E_TYPEMISMATCH), "Type mismatch.", "Type mismatch"},
    {Code(CO_E_CLASSSTRING), "Invalid class string", "Invalid class string"},
    {Code(REGDB_E_CLASSNOTREG), "Class not registered", "Class not registered"},
    {Code(CLASS_E_NOAGGREGATION), "Class does not support aggregation (or class object is remote)",
     "Class does not support aggregation (or class object is remote)"},
    {Code(TYPE_E_CANTLOADLIBRARY), "Error loading type library/DLL.",
     "Error loading type library/DLL"},
    // HRESULTs of Win32 errors have the Win32 text.
    {Code(E_ACCESSDENIED), "Access is denied.", "Access is denied"},
    {Code(E_INVALIDARG), "The parameter is incorrect.", "The parameter is incorrect"},
    {Code(E_OUTOFMEMORY), "Not enough memory resources are available to complete this operation.",
     "Not enough memory resources are available to complete this operation"},
    {Code(HresultFromWin32(ERROR_PATH_NOT_FOUND)), "The system cannot find the path specified.",
     "The system cannot find the path specified"},
};

class SystemMessages : public testing::TestWithParam<Message> {};

TEST_P(SystemMessages, GiveTheSystemText) {
  const Message& m = GetParam();
  EXPECT_EQ(SystemMessage(m.code), m.system);
  EXPECT_EQ(SysErrorMessage(m.code), m.trimmed);
}

INSTANTIATE_TEST_SUITE_P(Sys, SystemMessages, testing::ValuesIn(kMessages));

TEST(SystemMessages, UnknownCodesHaveNoText) {
  // 0x80070FFF wraps Win32 code 4095 (0xFFF), so a wrapper alone earns no text; 0x8000FFFE is one
  // below E_UNEXPECTED.
  for (DWORD code : {DWORD{0x12345678}, DWORD{0x80070FFF}, DWORD{0x8000FFFE}, DWORD{9999}}) {
    EXPECT_EQ(SystemMessage(code), std::nullopt) << std::hex << code;
    EXPECT_EQ(SysErrorMessage(code), "") << std::hex << code;
  }
}

// Every code that error_codes.h names has its text: the list and the table
// are kept in step.
TEST(SystemMessages, EveryListedCodeHasAText) {
  std::ifstream header(VARNOCK_ERROR_CODES_HEADER);
  ASSERT_TRUE(header.is_open());
  const std::regex declaration(
      R"(inline constexpr (?:HRESULT|DWORD) (\w+) = (?:MakeHresult\()?(0x[0-9A-Fa-f]+|[0-9]+)\)?;)");
  int codes = 0;
  for (std::string line; std::getline(header, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, declaration)) continue;
    ++codes;
    // Base 0 lets the prefix decide: 0x80004005 is read as hexadecimal, 1460 as decimal.
    const auto code = static_cast<DWORD>(std::stoul(match[2].str(), nullptr, 0));
    EXPECT_NE(SystemMessage(code), std::nullopt)
        << match[1] << " has no text in platform/sys/system_messages.cpp";
  }
  // A pattern that no longer fits the header would match nothing, and the loop would pass without
  // checking a code.
  EXPECT_GT(codes, 50);
}

}  // namespace
