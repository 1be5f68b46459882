// One diagnostic log line per automation call (see platform/sys/diagnostic_log.h):
// class, member, arguments (secrets masked), result or code, time taken.
#pragma once

#include <chrono>
#include <string_view>

#include "platform/ole/interfaces.h"

namespace varnock {

// Writes the line of a call that `info` describes and that took from `start`
// to now. An argument whose name, as the type information gives it, speaks of
// a password, pass or PIN is written as "***"; so is a property put's value
// and a result of such a member.
void LogCall(std::string_view class_name, ITypeInfo* info, DISPID member, WORD flags,
             const DISPPARAMS* params, const VARIANT* result, const EXCEPINFO* exception,
             HRESULT outcome, std::chrono::steady_clock::time_point start);

}  // namespace varnock
