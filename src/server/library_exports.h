// The three entry points that libvarnock.so exports to hosts, and the types
// through which a host that loads the library with dlopen calls them.
#pragma once

#include "platform/ole/types.h"

extern "C" {

// The class factory of a class, asked for `iid` (IUnknown or IClassFactory).
// CLASS_E_CLASSNOTAVAILABLE with a null `object` for an unknown class.
__attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID* class_id,
                                                                 const IID* iid, void** object);
// S_OK when no object, server lock or factory reference is held, else S_FALSE.
__attribute__((visibility("default"))) HRESULT DllCanUnloadNow();
// The classes as "name={CLSID}" lines joined by CR LF. The text belongs to the
// library and stays valid until the next call or until the library unloads.
__attribute__((visibility("default"))) void DllGetOleClasses(const char** text);

using DllGetClassObjectFunction = HRESULT (*)(const CLSID*, const IID*, void**);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllGetOleClassesFunction = void (*)(const char**);

}  // extern "C"
