// The tables of the test type library, exported as a shared object's
// TypeLibraryTables. Built a second time with
// VARNOCK_TEST_TABLES_WITHOUT_INTERFACE as tables LoadTypeLib must refuse:
// the coclass then names a default interface that the tables do not hold.
#include "tests/ole/type_library_fixture.h"

#include <iterator>

#include "platform/ole/type_library_tables.h"

namespace {

using platform::ole::TypeLibraryMember;
using platform::ole::TypeLibraryParameter;
using platform::ole::TypeLibraryType;

constexpr USHORT kIn = PARAMFLAG_FIN;
constexpr USHORT kDefault = PARAMFLAG_FIN | PARAMFLAG_FHASDEFAULT;
constexpr USHORT kOptional = PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT;

constexpr TypeLibraryParameter kConcat[] = {
    {.name = u"AText", .type = VT_BSTR, .flags = kIn},
    {.name = u"ASuffix", .type = VT_BSTR, .flags = kDefault, .default_value = {.text = u"!"}},
};
constexpr TypeLibraryParameter kAdd[] = {
    {.name = u"ALeft", .type = VT_I4, .flags = kIn},
    {.name = u"ARight", .type = VT_I4, .flags = kOptional, .default_value = {.number = 5}},
};
constexpr TypeLibraryParameter kNegate[] = {
    {.name = u"AValue", .type = VT_BOOL, .flags = kOptional, .default_value = {.number = 1}},
};
constexpr TypeLibraryParameter kPutLabel[] = {
    {.name = nullptr, .type = VT_BSTR, .flags = kIn},
};
constexpr TypeLibraryParameter kFail[] = {
    {.name = u"AMessage", .type = VT_BSTR, .flags = kIn},
};

constexpr TypeLibraryMember kThingMembers[] = {
    {.id = 201,
     .kind = INVOKE_FUNC,
     .name = u"concat",
     .doc = u"Joins two texts. ",
     .parameters = kConcat,
     .parameter_count = 2,
     .result_name = u"res",
     .result_type = VT_BSTR},
    {.id = 202,
     .kind = INVOKE_FUNC,
     .name = u"add",
     .parameters = kAdd,
     .parameter_count = 2,
     .result_name = u"res",
     .result_type = VT_I4},
    {.id = 203,
     .kind = INVOKE_FUNC,
     .name = u"negate",
     .parameters = kNegate,
     .parameter_count = 1,
     .result_name = u"res",
     .result_type = VT_BOOL},
    {.id = 204,
     .kind = INVOKE_PROPERTYGET,
     .name = u"label",
     .doc = u"The label.",
     .result_name = u"Value",
     .result_type = VT_BSTR},
    {.id = 204,
     .kind = INVOKE_PROPERTYPUT,
     .name = u"label",
     .doc = u"The label.",
     .parameters = kPutLabel,
     .parameter_count = 1},
    {.id = 205, .kind = INVOKE_FUNC, .name = u"fail", .parameters = kFail, .parameter_count = 1},
};

constexpr TypeLibraryType kTypes[] = {
#ifndef VARNOCK_TEST_TABLES_WITHOUT_INTERFACE
    {.kind = TKIND_INTERFACE,
     .guid = IID_ITestThing,
     .name = u"ITestThing",
     .doc = u"Тестовый интерфейс",
     .flags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE,
     .members = kThingMembers,
     .member_count = std::size(kThingMembers)},
#endif
    {.kind = TKIND_COCLASS,
     .guid = CLSID_TestThing,
     .name = u"TestThing",
     .flags = TYPEFLAG_FCANCREATE,
     .default_interface = IID_ITestThing},
};

}  // namespace

extern "C" constinit const platform::ole::TypeLibraryTables TypeLibraryTables = {
    .guid = LIBID_TestLibrary,
    .name = u"TestLibrary",
    .doc = u"The test library",
    .major_version = 2,
    .minor_version = 3,
    .lcid = 0x409,
    .types = kTypes,
    .type_count = std::size(kTypes),
};
