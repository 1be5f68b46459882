// The system's English message texts, one table for every code of
// error_codes.h that the system has a text for. FormatMessage gives HRESULTs
// of FACILITY_WIN32 the text of their Win32 error, so those are not repeated.
#include "platform/sys/system_messages.h"

#include <algorithm>
#include <iterator>

#include "platform/base/error_codes.h"

namespace platform::sys {
namespace {

struct SystemText {
  DWORD code;
  const char* text;
};

constexpr DWORD Code(HRESULT hr) {
  return static_cast<DWORD>(hr);
}

constexpr SystemText kSystemTexts[] = {
    // Win32 errors.
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_WRITE_PROTECT, "The media is write protected."},
    {ERROR_NOT_READY, "The device is not ready."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process."},
    {ERROR_LOCK_VIOLATION,
     "The process cannot access the file because another process has locked a portion of the "
     "file."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_HANDLE_DISK_FULL, "The disk is full."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PASSWORD, "The specified network password is not correct."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_BROKEN_PIPE, "The pipe has been ended."},
    {ERROR_BUFFER_OVERFLOW, "The file name is too long."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_NEGATIVE_SEEK,
     "An attempt was made to move the file pointer before the beginning of the file."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_BAD_PATHNAME, "The specified path is invalid."},
    {ERROR_BUSY, "The requested resource is in use."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_MORE_DATA, "More data is available."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_BADDB, "The configuration registry database is corrupt."},
    {ERROR_BADKEY, "The configuration registry key is invalid."},
    {ERROR_CANTOPEN, "The configuration registry key could not be opened."},
    {ERROR_CANTREAD, "The configuration registry key could not be read."},
    {ERROR_CANTWRITE, "The configuration registry key could not be written."},
    {ERROR_REGISTRY_IO_FAILED,
     "An I/O operation initiated by the registry failed unrecoverably. The registry could not "
     "read in, or write out, or flush, one of the files that contain the system's image of the "
     "registry."},
    {ERROR_KEY_DELETED,
     "Illegal operation attempted on a registry key that has been marked for deletion."},
    {ERROR_NOT_FOUND, "Element not found."},
    {ERROR_CANCELLED, "The operation was canceled by the user."},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},

    // Internet client.
    {ERROR_INTERNET_TIMEOUT, "The operation timed out"},
    {ERROR_INTERNET_INTERNAL_ERROR,
     "An internal error occurred in the Microsoft Internet extensions"},
    {ERROR_INTERNET_INVALID_URL, "The URL is invalid"},
    {ERROR_INTERNET_UNRECOGNIZED_SCHEME, "The URL does not use a recognized protocol"},
    {ERROR_INTERNET_NAME_NOT_RESOLVED, "The server name or address could not be resolved"},
    {ERROR_INTERNET_INCORRECT_HANDLE_STATE,
     "The requested operation cannot be carried out because the handle supplied is not in the "
     "correct state"},
    {ERROR_INTERNET_CANNOT_CONNECT, "A connection with the server could not be established"},
    {ERROR_INTERNET_CONNECTION_ABORTED, "The connection with the server was terminated abnormally"},
    {ERROR_INTERNET_CONNECTION_RESET, "The connection with the server was reset"},
    {ERROR_HTTP_INVALID_SERVER_RESPONSE, "The server returned an invalid or unrecognized response"},
    {ERROR_INTERNET_SECURE_FAILURE, "A security error occurred"},

    // Generic COM and automation HRESULTs.
    {Code(E_NOTIMPL), "Not implemented"},
    {Code(E_NOINTERFACE), "No such interface supported"},
    {Code(E_POINTER), "Invalid pointer"},
    {Code(E_ABORT), "Operation aborted"},
    {Code(E_FAIL), "Unspecified error"},
    {Code(E_UNEXPECTED), "Catastrophic failure"},
    {Code(CLASS_E_NOAGGREGATION), "Class does not support aggregation (or class object is remote)"},
    {Code(CLASS_E_CLASSNOTAVAILABLE), "ClassFactory cannot supply requested class"},
    {Code(OLE_E_BLANK), "Uninitialized object"},
    {Code(REGDB_E_CLASSNOTREG), "Class not registered"},
    {Code(CO_E_CLASSSTRING), "Invalid class string"},
    {Code(DISP_E_UNKNOWNINTERFACE), "Unknown interface."},
    {Code(DISP_E_MEMBERNOTFOUND), "Member not found."},
    {Code(DISP_E_PARAMNOTFOUND), "Parameter not found."},
    {Code(DISP_E_TYPEMISMATCH), "Type mismatch."},
    {Code(DISP_E_UNKNOWNNAME), "Unknown name."},
    {Code(DISP_E_NONAMEDARGS), "No named arguments."},
    {Code(DISP_E_BADVARTYPE), "Bad variable type."},
    {Code(DISP_E_EXCEPTION), "Exception occurred."},
    {Code(DISP_E_OVERFLOW), "Out of present range."},
    {Code(DISP_E_BADINDEX), "Invalid index."},
    {Code(DISP_E_BADPARAMCOUNT), "Invalid number of parameters."},
    {Code(DISP_E_PARAMNOTOPTIONAL), "Parameter not optional."},
    {Code(TYPE_E_ELEMENTNOTFOUND), "Element not found."},
    {Code(TYPE_E_CANTLOADLIBRARY), "Error loading type library/DLL."},

    // Cryptography services.
    {Code(NTE_BAD_KEY), "Bad Key."},
    {Code(NTE_BAD_LEN), "Bad Length."},
    {Code(NTE_BAD_DATA), "Bad Data."},
    {Code(NTE_BAD_ALGID), "Invalid algorithm specified."},
    {Code(NTE_BAD_KEY_STATE), "Key not valid for use in specified state."},
    {Code(NTE_EXISTS), "Object already exists."},
    {Code(NTE_BAD_PUBLIC_KEY), "Provider's public key is invalid."},
    {Code(NTE_BAD_KEYSET), "Keyset does not exist"},
    {Code(NTE_PROV_TYPE_NOT_DEF), "Provider type not defined."},
    {Code(NTE_BAD_KEYSET_PARAM), "The Keyset parameter is invalid."},
    {Code(NTE_FAIL), "An internal error occurred."},
    {Code(CRYPT_E_FILE_ERROR), "An error occurred while reading or writing to a file."},
    {Code(CRYPT_E_NOT_FOUND), "Cannot find object or property."},
    {Code(CRYPT_E_EXISTS), "The object or property already exists."},
    {Code(CRYPT_E_UNEXPECTED_MSG_TYPE), "Unexpected cryptographic message type."},
    {Code(CRYPT_E_NO_KEY_PROPERTY),
     "The certificate does not have a property that references a private key."},
    {Code(CRYPT_E_REVOKED), "The certificate is revoked."},
    {Code(CRYPT_E_NO_REVOCATION_DLL),
     "No Dll or exported function was found to verify revocation."},
    {Code(CRYPT_E_NO_REVOCATION_CHECK),
     "The revocation function was unable to check revocation for the certificate."},
    {Code(CRYPT_E_REVOCATION_OFFLINE),
     "The revocation function was unable to check revocation because the revocation server "
     "was offline."},
    {Code(CRYPT_E_NOT_IN_REVOCATION_DATABASE),
     "The certificate is not in the revocation server's database."},
    {Code(CRYPT_E_INVALID_X500_STRING),
     "The string contains an invalid X500 name attribute key, oid, value or delimiter."},
    {Code(CRYPT_E_ASN1_BADTAG), "ASN1 bad tag value met."},
    {Code(TRUST_E_BASIC_CONSTRAINTS),
     "A certificate's basic constraint extension has not been observed."},
    {Code(CERT_E_CRITICAL),
     "A certificate contains an unknown extension that is marked 'critical'."},
    {Code(CERT_E_INVALID_NAME),
     "The certificate has an invalid name. The name is not included in the permitted list or is "
     "explicitly excluded."},

    // Cryptographic messages.
    {Code(NTE_BAD_SIGNATURE), "Invalid Signature."},
    {Code(CRYPT_E_MSG_ERROR),
     "An error occurred while performing an operation on a cryptographic message."},
    {Code(CRYPT_E_UNKNOWN_ALGO), "Unknown cryptographic algorithm."},
    {Code(CRYPT_E_INVALID_MSG_TYPE), "Invalid cryptographic message type."},
    {Code(CRYPT_E_HASH_VALUE), "The hash value is not correct."},
    {Code(CRYPT_E_INVALID_INDEX), "The index value is not valid."},
    {Code(CRYPT_E_SIGNER_NOT_FOUND), "Cannot find the original signer."},
    {Code(CRYPT_E_AUTH_ATTR_MISSING),
     "The cryptographic message does not contain an expected authenticated attribute."},
    {Code(CRYPT_E_STREAM_MSG_NOT_READY),
     "The streamed cryptographic message is not ready to return data."},
    {Code(CRYPT_E_STREAM_INSUFFICIENT_DATA),
     "The streamed cryptographic message requires more data to complete the decode operation."},
    {Code(CRYPT_E_RECIPIENT_NOT_FOUND),
     "The enveloped-data message does not contain the specified recipient."},
};

const char* Find(DWORD code) {
  const auto* entry = std::find_if(std::begin(kSystemTexts), std::end(kSystemTexts),
                                   [code](const SystemText& t) { return t.code == code; });
  return entry == std::end(kSystemTexts) ? nullptr : entry->text;
}

constexpr DWORD kWin32FacilityMask = 0xFFFF0000;
constexpr DWORD kWin32Facility = 0x80070000;

}  // namespace

std::optional<std::string> SystemMessage(DWORD code) {
  const char* text = Find(code);
  if (text == nullptr && (code & kWin32FacilityMask) == kWin32Facility) {
    text = Find(code & ~kWin32FacilityMask);
  }
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

std::string SysErrorMessage(DWORD code) {
  std::string text = SystemMessage(code).value_or("");
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

}  // namespace platform::sys
