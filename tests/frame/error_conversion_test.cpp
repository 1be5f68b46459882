// The automation error conversion of a failed method and the nested-call
// check that turns a failure and its error information back into an error.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "frame/auto_object.h"
#include "frame/automation_error.h"
#include "frame/errors.h"
#include "helper/helper_interface.h"
#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "platform/ole/bstr_text.h"
#include "platform/ole/com_ptr.h"
#include "platform/sys/code_pages.h"
#include "platform/sys/last_error.h"
#include "signer/signer_interface.h"

namespace varnock {
namespace {

struct ThreadErrorInfo {
  bool present = false;
  GUID guid{};
  std::string source, description, help_file;
  DWORD help_context = 0;
};

// Reads (and so clears) the thread's error information.
ThreadErrorInfo TakeErrorInfo() {
  ThreadErrorInfo result;
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Receive()) != S_OK || !info) return result;
  result.present = true;
  info->GetGUID(&result.guid);
  BSTR text = nullptr;
  info->GetSource(&text);
  result.source = TakeAnsi(text);
  info->GetDescription(&text);
  result.description = TakeAnsi(text);
  info->GetHelpFile(&text);
  result.help_file = TakeAnsi(text);
  info->GetHelpContext(&result.help_context);
  return result;
}

void InstallErrorInfo(const std::string& description, const std::string& source) {
  ComPtr<ICreateErrorInfo> info;
  ASSERT_EQ(CreateErrorInfo(info.Receive()), S_OK);
  std::u16string wide_description = platform::sys::ToWide(description);
  std::u16string wide_source = platform::sys::ToWide(source);
  info->SetDescription(wide_description.data());
  info->SetSource(wide_source.data());
  info->SetHelpContext(17);
  auto error_info = QueryInterfaceOf<IErrorInfo>(info.Get(), IID_IErrorInfo);
  ASSERT_TRUE(error_info);
  SetErrorInfo(0, error_info.Get());
}

const ErrorOrigin kHelperOrigin{IID_Ihelper, "Varnock.helper", ""};

HRESULT ConvertRaised(const std::function<void()>& raise) {
  try {
    raise();
  } catch (...) {
    return ConvertToAutomationError(std::current_exception(), kHelperOrigin);
  }
  return S_OK;
}

TEST(AutomationErrorConversion, ResultCodeAndDescriptionByErrorClass) {
  struct Case {
    const char* why;
    std::function<void()> raise;
    HRESULT code;
    std::string description;
    DWORD help_context;
  };
  const Case cases[] = {
      {"the library's own error", [] { throw Exception("Нет файла", 5); }, E_UNEXPECTED,
       "Нет файла", 5},
      {"a failed platform call keeps its code", [] { throw EOleSysError("", CO_E_CLASSSTRING); },
       CO_E_CLASSSTRING, "Invalid class string", 0},
      {"a success code is not a failure code", [] { throw EOleSysError("odd", 1); }, E_UNEXPECTED,
       "odd", 0},
      {"an error from another server keeps its code",
       [] { throw EOleException("Bad.", E_FAIL, "X", "", 0); }, E_FAIL, "Bad", 0},
      {"an error of no library class has no description",
       [] { throw std::runtime_error("hidden"); }, E_UNEXPECTED, "", 0},
      {"memory that runs out is said with the system's text", [] { throw std::bad_alloc(); },
       E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ConvertRaised(c.raise), c.code);
    const ThreadErrorInfo info = TakeErrorInfo();
    ASSERT_TRUE(info.present);
    EXPECT_EQ(info.guid, IID_Ihelper);
    EXPECT_EQ(info.source, "Varnock.helper");
    EXPECT_EQ(info.description, c.description);
    EXPECT_EQ(info.help_file, "");
    EXPECT_EQ(info.help_context, c.help_context);
  }
}

TEST(LastPlatformError, AddsTheReasonThePlatformKept) {
  const HRESULT code = CRYPT_E_FILE_ERROR;
  platform::sys::SetLastErrorWithReason(static_cast<DWORD>(code), "BIO_read: unexpected eof");
  const EOleSysError with_reason = LastPlatformError(code);
  EXPECT_EQ(with_reason.ErrorCode(), code);
  EXPECT_EQ(with_reason.Message(),
            EOleSysError("", code).Message() + " (BIO_read: unexpected eof)");
  SetLastError(static_cast<DWORD>(code));
  EXPECT_EQ(LastPlatformError(code).Message(), EOleSysError("", code).Message())
      << "no reason, the system's text alone";
}

TEST(NestedCallCheck, SuccessIsAcceptedWhateverTheErrorInformation) {
  InstallErrorInfo("stale", "Varnock.helper");
  EXPECT_NO_THROW(CheckNestedCall(S_OK));
  EXPECT_NO_THROW(CheckNestedCall(S_FALSE));
  TakeErrorInfo();
}

TEST(NestedCallCheck, FailureCarriesTheInnerErrorInformationTrimmed) {
  struct Case {
    const char* why;
    std::string description;
    std::string expected;
  };
  const Case cases[] = {
      {"full stops, blanks and line breaks at the end go", "Нет доступа. .\r\n", "Нет доступа"},
      {"inner full stops stay", "a.b", "a.b"},
      {"tabs go too", "text\t", "text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    InstallErrorInfo(c.description, "Varnock.helper");
    try {
      CheckNestedCall(E_UNEXPECTED);
      ADD_FAILURE() << "no error raised";
    } catch (const EOleException& error) {
      EXPECT_EQ(error.Message(), c.expected);
      EXPECT_EQ(error.ErrorCode(), E_UNEXPECTED);
      EXPECT_EQ(error.Source(), "Varnock.helper");
      EXPECT_EQ(error.HelpContext(), 17);
    }
  }
}

TEST(NestedCallCheck, EmptyDescriptionIsFilledFromTheCode) {
  struct Case {
    const char* why;
    bool with_info;
    std::string description;
    HRESULT code;
    std::string expected;
  };
  const Case cases[] = {
      {"no error information, code with a system text", false, "", E_FAIL, "Unspecified error"},
      {"a description of blanks only", true, " . ", E_FAIL, "Unspecified error"},
      {"a code without a system text", false, "", MakeHresult(0x80041234), "OLE error 80041234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TakeErrorInfo();
    if (c.with_info) InstallErrorInfo(c.description, "");
    try {
      CheckNestedCall(c.code);
      ADD_FAILURE() << "no error raised";
    } catch (const EOleException& error) {
      EXPECT_EQ(error.Message(), c.expected);
      EXPECT_EQ(error.ErrorCode(), c.code);
      EXPECT_EQ(error.Source(), "");
    }
  }
}

TEST(NestedCallCheck, InnerCodeAndDescriptionReachTheOuterCaller) {
  InstallErrorInfo("Inner failure.", "Varnock.helper");
  const HRESULT outer = ConvertRaised([] { CheckNestedCall(MakeHresult(0x80070005)); });
  EXPECT_EQ(outer, MakeHresult(0x80070005));
  EXPECT_EQ(TakeErrorInfo().description, "Inner failure");
}

TEST(OleCheck, RaisesOnlyFailures) {
  EXPECT_NO_THROW(OleCheck(S_OK));
  EXPECT_NO_THROW(OleCheck(S_FALSE));
  try {
    OleCheck(E_NOINTERFACE);
    ADD_FAILURE() << "no error raised";
  } catch (const EOleSysError& error) {
    EXPECT_EQ(error.ErrorCode(), E_NOINTERFACE);
    EXPECT_EQ(error.Message(), "No such interface supported");
  }
}

}  // namespace
}  // namespace varnock
