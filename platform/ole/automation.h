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
// exported tables (see platform/ole/type_library_tables.h).
HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** library);
HRESULT DispGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count, DISPID* ids);
HRESULT DispCallFunc(void* instance, ULONG_PTR vtable_offset, CALLCONV convention,
                     VARTYPE result_type, UINT count, VARTYPE* types, VARIANTARG** arguments,
                     VARIANT* result);

HRESULT CLSIDFromProgID(LPCOLESTR prog_id, CLSID* clsid);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         void** object);
HRESULT CoLockObjectExternal(IUnknown* object, BOOL lock, BOOL last_unlock_releases);
HRESULT CoDisconnectObject(IUnknown* object, DWORD reserved);
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size);

}  // extern "C"
