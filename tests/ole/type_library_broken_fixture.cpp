// Tables that LoadTypeLib must refuse: the coclass names a default interface
// that the tables do not hold.
#include <iterator>

#include "platform/ole/type_library_tables.h"
#include "tests/ole/type_library_fixture.h"

namespace {

constexpr platform::ole::TypeLibraryType kTypes[] = {
    {.kind = TKIND_COCLASS,
     .guid = CLSID_TestThing,
     .name = u"TestThing",
     .flags = TYPEFLAG_FCANCREATE,
     .default_interface = IID_ITestThing},
};

}  // namespace

extern "C" constinit const platform::ole::TypeLibraryTables TypeLibraryTables = {
    .guid = LIBID_TestLibrary,
    .name = u"BrokenLibrary",
    .major_version = 1,
    .lcid = 0x409,
    .types = kTypes,
    .type_count = std::size(kTypes),
};
