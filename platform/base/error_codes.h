// Every Windows code that this platform reports, with its name: HRESULTs and
// Win32 errors. The product prints them, so values are those of Windows.
// The system message text of each code lives in system_messages.cpp.
#pragma once

#include <cstdint>

#include "platform/base/windows_types.h"

constexpr HRESULT MakeHresult(std::uint32_t value) {
  return static_cast<HRESULT>(value);
}

// Generic and automation results.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002);
inline constexpr HRESULT E_POINTER = MakeHresult(0x80004003);
inline constexpr HRESULT E_ABORT = MakeHresult(0x80004004);
inline constexpr HRESULT E_FAIL = MakeHresult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeHresult(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = MakeHresult(0x80070005);
inline constexpr HRESULT E_HANDLE = MakeHresult(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHresult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHresult(0x80040111);
inline constexpr HRESULT OLE_E_BLANK = MakeHresult(0x80040007);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHresult(0x80040154);
inline constexpr HRESULT CO_E_CLASSSTRING = MakeHresult(0x800401F3);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHresult(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHresult(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHresult(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHresult(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHresult(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = MakeHresult(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = MakeHresult(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = MakeHresult(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = MakeHresult(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = MakeHresult(0x8002000B);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHresult(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeHresult(0x8002000F);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeHresult(0x8002802B);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = MakeHresult(0x80029C4A);

// Cryptography services.
inline constexpr HRESULT NTE_BAD_KEY = MakeHresult(0x80090003);
inline constexpr HRESULT NTE_BAD_LEN = MakeHresult(0x80090004);
inline constexpr HRESULT NTE_BAD_DATA = MakeHresult(0x80090005);
inline constexpr HRESULT NTE_BAD_ALGID = MakeHresult(0x80090008);
inline constexpr HRESULT NTE_BAD_KEY_STATE = MakeHresult(0x8009000B);
inline constexpr HRESULT NTE_EXISTS = MakeHresult(0x8009000F);
inline constexpr HRESULT NTE_BAD_PUBLIC_KEY = MakeHresult(0x80090015);
inline constexpr HRESULT NTE_BAD_KEYSET = MakeHresult(0x80090016);
inline constexpr HRESULT NTE_PROV_TYPE_NOT_DEF = MakeHresult(0x80090017);
inline constexpr HRESULT NTE_BAD_KEYSET_PARAM = MakeHresult(0x8009001F);
inline constexpr HRESULT NTE_FAIL = MakeHresult(0x80090020);
inline constexpr HRESULT CRYPT_E_FILE_ERROR = MakeHresult(0x80092003);
inline constexpr HRESULT CRYPT_E_NOT_FOUND = MakeHresult(0x80092004);
inline constexpr HRESULT CRYPT_E_EXISTS = MakeHresult(0x80092005);
inline constexpr HRESULT CRYPT_E_UNEXPECTED_MSG_TYPE = MakeHresult(0x8009200A);
inline constexpr HRESULT CRYPT_E_NO_KEY_PROPERTY = MakeHresult(0x8009200B);
inline constexpr HRESULT CRYPT_E_REVOKED = MakeHresult(0x80092010);
inline constexpr HRESULT CRYPT_E_NO_REVOCATION_DLL = MakeHresult(0x80092011);
inline constexpr HRESULT CRYPT_E_NO_REVOCATION_CHECK = MakeHresult(0x80092012);
inline constexpr HRESULT CRYPT_E_REVOCATION_OFFLINE = MakeHresult(0x80092013);
inline constexpr HRESULT CRYPT_E_NOT_IN_REVOCATION_DATABASE = MakeHresult(0x80092014);
inline constexpr HRESULT CRYPT_E_INVALID_X500_STRING = MakeHresult(0x80092023);
inline constexpr HRESULT CRYPT_E_ASN1_BADTAG = MakeHresult(0x8009310B);
// What the base chain policy gives for chain problems.
inline constexpr HRESULT TRUST_E_BASIC_CONSTRAINTS = MakeHresult(0x80096019);
inline constexpr HRESULT CERT_E_CRITICAL = MakeHresult(0x800B0105);
inline constexpr HRESULT CERT_E_INVALID_NAME = MakeHresult(0x800B0114);

// Cryptographic messages.
inline constexpr HRESULT NTE_BAD_SIGNATURE = MakeHresult(0x80090006);
inline constexpr HRESULT CRYPT_E_MSG_ERROR = MakeHresult(0x80091001);
inline constexpr HRESULT CRYPT_E_UNKNOWN_ALGO = MakeHresult(0x80091002);
inline constexpr HRESULT CRYPT_E_INVALID_MSG_TYPE = MakeHresult(0x80091004);
inline constexpr HRESULT CRYPT_E_HASH_VALUE = MakeHresult(0x80091007);
inline constexpr HRESULT CRYPT_E_INVALID_INDEX = MakeHresult(0x80091008);
inline constexpr HRESULT CRYPT_E_SIGNER_NOT_FOUND = MakeHresult(0x8009100E);
inline constexpr HRESULT CRYPT_E_AUTH_ATTR_MISSING = MakeHresult(0x8009100F);
inline constexpr HRESULT CRYPT_E_STREAM_MSG_NOT_READY = MakeHresult(0x80091010);
inline constexpr HRESULT CRYPT_E_STREAM_INSUFFICIENT_DATA = MakeHresult(0x80091011);
inline constexpr HRESULT CRYPT_E_RECIPIENT_NOT_FOUND = MakeHresult(0x8009100B);

// Win32 errors.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_DATA = 13;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_WRITE_PROTECT = 19;
inline constexpr DWORD ERROR_NOT_READY = 21;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_READ_FAULT = 30;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_LOCK_VIOLATION = 33;
inline constexpr DWORD ERROR_HANDLE_EOF = 38;
inline constexpr DWORD ERROR_HANDLE_DISK_FULL = 39;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PASSWORD = 86;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_BROKEN_PIPE = 109;
inline constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
inline constexpr DWORD ERROR_BUSY = 170;
inline constexpr DWORD ERROR_BAD_PATHNAME = 161;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_DIRECTORY = 267;
inline constexpr DWORD ERROR_NOT_FOUND = 1168;
inline constexpr DWORD ERROR_CANCELLED = 1223;
inline constexpr DWORD ERROR_TIMEOUT = 1460;
inline constexpr DWORD ERROR_BADDB = 1009;
inline constexpr DWORD ERROR_BADKEY = 1010;
inline constexpr DWORD ERROR_CANTOPEN = 1011;
inline constexpr DWORD ERROR_CANTREAD = 1012;
inline constexpr DWORD ERROR_CANTWRITE = 1013;
inline constexpr DWORD ERROR_REGISTRY_IO_FAILED = 1016;
inline constexpr DWORD ERROR_KEY_DELETED = 1018;

constexpr HRESULT HresultFromWin32(DWORD code) {
  return code == 0 ? 0 : MakeHresult((code & 0xFFFFu) | 0x80070000u);
}

// Internet client (WinInet).
inline constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
inline constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
inline constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
inline constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
inline constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
inline constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
inline constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
inline constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
inline constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
inline constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
inline constexpr DWORD ERROR_INTERNET_SECURE_FAILURE = 12175;
