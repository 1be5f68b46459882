// Late-bound calls of other automation servers (the platform's components):
// creation by ProgID or class identifier, and calls, gets and puts by name.
//
//   TOleObject document(CreateOleObject("Microsoft.XMLDOM"));
//   document.Put("async", false);
//   if (!VariantBool(document.Call("load", {path}).Get())) ...
//   TOleObject nodes(VariantObject(document.Call("selectNodes", {"//tsl:X509Certificate"}).Get()));
//   const std::int32_t count = VariantInt(nodes.Get("length").Get());
//
// Failures raise: EOleSysError with the failing call's code, EOleError
// "Method '%s' not supported by automation object" for an unknown name, and
// EOleException with the server's exception information.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

#include "frame/variant.h"
#include "platform/ole/com_ptr.h"
#include "platform/ole/interfaces.h"
#include "platform/ole/owned_variant.h"

namespace varnock {

// A new instance of the class of `prog_id`, asked for IDispatch, in process
// or local. Raises EOleSysError with the code of CLSIDFromProgID or
// CoCreateInstance.
ComPtr<IDispatch> CreateOleObject(std::string_view prog_id);
// A new instance of `class_id`, asked for IUnknown. Raises EOleSysError.
ComPtr<IUnknown> CreateComObject(const CLSID& class_id);

class TOleObject {
 public:
  explicit TOleObject(ComPtr<IDispatch> object) : m_object(std::move(object)) {}

  // Calls a method (or reads a property) with positional arguments.
  OwnedVariant Call(std::string_view name,
                    std::initializer_list<OwnedVariant> arguments = {}) const;
  // Reads a property, with the arguments of an indexed one.
  OwnedVariant Get(std::string_view name, std::initializer_list<OwnedVariant> arguments = {}) const;
  // Sets a property.
  void Put(std::string_view name, const OwnedVariant& value) const;

  IDispatch* Object() const { return m_object.Get(); }

 private:
  DISPID IdOfName(std::string_view name) const;
  // `arguments` in the caller's order; they stay the caller's.
  OwnedVariant Invoke(std::string_view name, WORD flags, std::span<const VARIANT> arguments,
                      bool named_put) const;

  ComPtr<IDispatch> m_object;
};

}  // namespace varnock
