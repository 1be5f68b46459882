// The automation runtime's exported functions, under the names hosts know.
//
// Strings are BSTRs: SysAllocString copies a zero-terminated UTF-16 text,
// a null BSTR is the empty text. Error information is per thread.
#pragma once

#include "platform/ole/interfaces.h"

extern "C" {

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

void VariantInit(VARIANTARG* value);
HRESULT VariantClear(VARIANTARG* value);
HRESULT VariantCopy(VARIANTARG* destination, const VARIANTARG* source);
HRESULT VariantChangeType(VARIANTARG* destination, const VARIANTARG* source, USHORT flags,
                          VARTYPE type);

HRESULT CreateErrorInfo(ICreateErrorInfo** info);
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);

// Opens the type library that the shared object at `path` carries as its
// exported tables (see platform/ole/type_library_tables.h); the object stays
// loaded until the library's last release. TYPE_E_CANTLOADLIBRARY when the
// file cannot be loaded or carries no usable tables.
HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** library);
// The member's identifier and its named arguments' positions, names compared
// without case, through `info`'s GetIDsOfNames; DISP_E_UNKNOWNNAME leaves
// DISPID_UNKNOWN for each name not found.
HRESULT DispGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count, DISPID* ids);
HRESULT DispCallFunc(void* instance, ULONG_PTR vtable_offset, CALLCONV convention,
                     VARTYPE result_type, UINT count, VARTYPE* types, VARIANTARG** arguments,
                     VARIANT* result);

HRESULT CLSIDFromProgID(LPCOLESTR prog_id, CLSID* clsid);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
HRESULT CoLockObjectExternal(IUnknown* object, BOOL lock, BOOL last_unlock_releases);
HRESULT CoDisconnectObject(IUnknown* object, DWORD reserved);
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size);

}  // extern "C"
