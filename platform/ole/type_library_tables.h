// The plain tables in which a shared object carries its type library.
//
// A Linux shared object has no resources, so a server exports one data symbol,
// `TypeLibraryTables`, and LoadTypeLib reads the library, its types, their
// members and parameters from it. Everything is constant data with C layout;
// texts are zero-terminated UTF-16, a null text means "none".
//
//   const platform::ole::TypeLibraryParameter kOpenParameters[] = {
//       {.name = u"APath", .type = VT_BSTR, .flags = PARAMFLAG_FIN}};
//   const platform::ole::TypeLibraryMember kFileMembers[] = {
//       {.id = 201, .kind = INVOKE_FUNC, .name = u"open", .parameters = kOpenParameters,
//        .parameter_count = 1, .result_name = u"res", .result_type = VT_BSTR}};
//   ...
//   extern "C" const platform::ole::TypeLibraryTables TypeLibraryTables = {...};
#pragma once

#include <cstdint>

#include "platform/ole/interfaces.h"

namespace platform::ole {

// The value of a parameter's default, read as the parameter's type says.
struct TypeLibraryValue {
  const char16_t* text;  // VT_BSTR
  std::int32_t number;   // VT_I4; VT_BOOL: zero is false, anything else true
};

struct TypeLibraryParameter {
  const char16_t* name;            // null: the unnamed value of a property put
  VARTYPE type;                    // VT_BSTR, VT_BOOL or VT_I4
  USHORT flags;                    // PARAMFLAG_FIN, PARAMFLAG_FOPT, PARAMFLAG_FHASDEFAULT
  TypeLibraryValue default_value;  // read only with PARAMFLAG_FHASDEFAULT
};

// One function of a dual interface's table, in slot order. A property's get
// and put are two members under one identifier, the get first.
struct TypeLibraryMember {
  DISPID id;
  INVOKEKIND kind;  // INVOKE_FUNC, INVOKE_PROPERTYGET or INVOKE_PROPERTYPUT
  const char16_t* name;
  const char16_t* doc;
  const TypeLibraryParameter* parameters;
  UINT parameter_count;
  const char16_t* result_name;  // the retval output; null when there is none
  VARTYPE result_type;          // VT_EMPTY when there is no result
};

// A dual interface (TKIND_INTERFACE, deriving from IDispatch) or a coclass
// (TKIND_COCLASS, implementing one interface as its default).
struct TypeLibraryType {
  TYPEKIND kind;
  GUID guid;
  const char16_t* name;
  const char16_t* doc;
  WORD flags;                        // TYPEFLAG_*
  const TypeLibraryMember* members;  // interfaces
  UINT member_count;
  IID default_interface;  // coclasses: an interface of the same tables
};

struct TypeLibraryTables {
  GUID guid;
  const char16_t* name;
  const char16_t* doc;
  WORD major_version;
  WORD minor_version;
  LCID lcid;
  const TypeLibraryType* types;  // in the library's order
  UINT type_count;
};

// The name of the data symbol that LoadTypeLib looks up.
inline constexpr char kTypeLibraryTablesSymbol[] = "TypeLibraryTables";

}  // namespace platform::ole

// Defined by the shared object that carries the library; exported whatever
// visibility the rest of that object has.
extern "C" __attribute__((visibility("default")))
const platform::ole::TypeLibraryTables TypeLibraryTables;
