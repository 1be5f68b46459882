// The identifier of the Varnock type library, which describes every class of
// the server.
#pragma once

#include "platform/ole/types.h"

inline constexpr GUID LIBID_Varnock{
    0x32279087, 0x8E7F, 0x4EFD, {0xBB, 0x9F, 0xE2, 0x45, 0xB8, 0x81, 0x30, 0x38}};
