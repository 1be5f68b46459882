// The stand-in for the system's class table: components of this platform
// register a ProgID and a class identifier here, and CLSIDFromProgID and
// CoCreateInstance find them. The variable VARNOCK_UNREGISTER (ProgIDs,
// separated by commas) hides registered classes, so that what a missing
// component does can be shown.
#pragma once

#include <string_view>

#include "platform/ole/interfaces.h"

namespace platform::ole {

// Creates a new instance and queries it for `iid`; the usual factory contract.
using ComponentCreator = HRESULT (*)(REFIID iid, void** object);

// Adds a class. Called while the platform library loads.
void RegisterComponentClass(std::string_view prog_id, const CLSID& clsid, ComponentCreator creator);

}  // namespace platform::ole
