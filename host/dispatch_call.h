// A late-bound call through IDispatch, as every host of the library makes
// it: the member found by name, the outcome turned into a value or a Failure.
#pragma once

#include <span>
#include <string>

#include "platform/ole/interfaces.h"
#include "platform/ole/owned_variant.h"

namespace varnock::host {

// The DISPID of `member` (any case). Throws Failure when there is none.
DISPID MemberId(IDispatch* object, const std::string& member);

// Invokes `id` with `arguments` first to last; `flags` DISPATCH_PROPERTYPUT
// passes the one argument as the new value. Throws Failure with the callee's
// source and description, and the 1-based index of an argument it refused.
OwnedVariant InvokeMember(IDispatch* object, DISPID id, WORD flags,
                          std::span<const OwnedVariant> arguments);

}  // namespace varnock::host
