// varnock for Python: the library's objects with their members as
// attributes, called late-bound through IDispatch. An attribute that is only
// a property reads it; any other member is a callable; assigning sets a
// property. Values cross as str, int, float, bool and None.
#include <pybind11/pybind11.h>

#include <climits>
#include <string>
#include <vector>

#include "host/automation_text.h"
#include "host/dispatch_call.h"
#include "host/failure.h"
#include "host/library_loader.h"
#include "host/type_info.h"
#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "platform/ole/bstr_text.h"
#include "platform/sys/removed_on_signal.h"

namespace py = pybind11;

namespace varnock::python {
namespace {

using host::Failure;

// Loaded at the first create and kept to the end of the process: objects
// may outlive any owner Python would tear down first.
const host::ServerLibrary& Library() {
  static const auto* library = new host::ServerLibrary();
  return *library;
}

PyObject* g_automation_error = nullptr;

[[noreturn]] void RaiseAutomationError(const Failure& failure) {
  const py::object error = py::reinterpret_borrow<py::object>(g_automation_error)(
      failure.description().empty() ? std::string(failure.what()) : failure.description());
  error.attr("source") = failure.source();
  error.attr("description") = failure.description();
  error.attr("hresult") = failure.code()
                              ? py::object(py::int_(static_cast<unsigned>(*failure.code())))
                              : py::object(py::none());
  error.attr("argument") =
      failure.argument() ? py::object(py::int_(*failure.argument())) : py::object(py::none());
  PyErr_SetObject(g_automation_error, error.ptr());
  throw py::error_already_set();
}

OwnedVariant VariantFromPython(const py::handle& value) {
  if (value.is_none()) return {};
  if (py::isinstance<py::bool_>(value)) return OwnedVariant(value.cast<bool>());
  if (py::isinstance<py::int_>(value)) {
    const long long number = value.cast<long long>();
    if (number >= INT_MIN && number <= INT_MAX)
      return OwnedVariant(static_cast<std::int32_t>(number));
    OwnedVariant wide;
    wide.Get().vt = VT_R8;
    wide.Get().dblVal = static_cast<double>(number);
    return wide;
  }
  if (py::isinstance<py::float_>(value)) {
    OwnedVariant real;
    real.Get().vt = VT_R8;
    real.Get().dblVal = value.cast<double>();
    return real;
  }
  if (py::isinstance<py::str>(value)) return OwnedVariant(value.cast<std::string>());
  throw py::type_error("varnock takes str, int, float, bool or None, not " +
                       std::string(py::str(py::type::handle_of(value).attr("__name__"))));
}

class Object;

py::object PythonFromVariant(const VARIANT& value);

// A member of an object that is called rather than read.
class Member {
 public:
  Member(ComPtr<IDispatch> object, DISPID id) : m_object(std::move(object)), m_id(id) {}

  py::object Call(const py::args& arguments) const {
    std::vector<OwnedVariant> values;
    values.reserve(arguments.size());
    for (const py::handle& argument : arguments) values.push_back(VariantFromPython(argument));
    try {
      const OwnedVariant result =
          host::InvokeMember(m_object.Get(), m_id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, values);
      return PythonFromVariant(result.Get());
    } catch (const Failure& failure) {
      RaiseAutomationError(failure);
    }
  }

 private:
  ComPtr<IDispatch> m_object;
  DISPID m_id;
};

class Object {
 public:
  explicit Object(ComPtr<IDispatch> object) : m_object(std::move(object)) {}

  py::object GetAttribute(const std::string& name) const {
    try {
      const DISPID id = host::MemberId(m_object.Get(), name);
      if (!IsPropertyOnly(id)) return py::cast(Member(m_object, id));
      const OwnedVariant result = host::InvokeMember(m_object.Get(), id, DISPATCH_PROPERTYGET, {});
      return PythonFromVariant(result.Get());
    } catch (const Failure& failure) {
      if (failure.code() == DISP_E_UNKNOWNNAME) throw py::attribute_error(name);
      RaiseAutomationError(failure);
    }
  }

  void SetAttribute(const std::string& name, const py::handle& value) const {
    std::vector<OwnedVariant> values;
    values.push_back(VariantFromPython(value));
    try {
      host::InvokeMember(m_object.Get(), host::MemberId(m_object.Get(), name), DISPATCH_PROPERTYPUT,
                         values);
    } catch (const Failure& failure) {
      if (failure.code() == DISP_E_UNKNOWNNAME) throw py::attribute_error(name);
      RaiseAutomationError(failure);
    }
  }

  // The members' names, as the type information lists them.
  py::list Names() const {
    py::list names;
    ComPtr<ITypeInfo> info;
    host::Check(m_object->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Receive()));
    const host::TypeAttr attr = host::GetTypeAttr(info.Get());
    for (UINT i = 0; i < attr->cFuncs; ++i) {
      const host::FuncDesc desc = host::GetFuncDesc(info.Get(), i);
      if (desc->invkind == INVOKE_PROPERTYPUT) continue;
      BSTR name = nullptr;
      UINT count = 0;
      if (SUCCEEDED(info->GetNames(desc->memid, &name, 1, &count)) && count == 1) {
        names.append(TakeAnsi(name));
      }
    }
    return names;
  }

 private:
  // Only the result, if it is described as a parameter.
  static bool TakesNoArgument(const FUNCDESC& desc) {
    for (SHORT i = 0; i < desc.cParams; ++i) {
      if ((desc.lprgelemdescParam[i].paramdesc.wParamFlags & PARAMFLAG_FRETVAL) == 0) return false;
    }
    return true;
  }

  // A property is read on access; a member that is also (or only) a method
  // is handed out to be called.
  bool IsPropertyOnly(DISPID id) const {
    ComPtr<ITypeInfo> info;
    host::Check(m_object->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Receive()));
    const host::TypeAttr attr = host::GetTypeAttr(info.Get());
    bool property = false;
    for (UINT i = 0; i < attr->cFuncs; ++i) {
      const host::FuncDesc desc = host::GetFuncDesc(info.Get(), i);
      if (desc->memid != id) continue;
      if (desc->invkind == INVOKE_FUNC) return false;
      if (desc->invkind == INVOKE_PROPERTYGET) property = TakesNoArgument(*desc);
    }
    return property;
  }

  ComPtr<IDispatch> m_object;
};

py::object PythonFromVariant(const VARIANT& value) {
  switch (value.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return py::none();
    case VT_BOOL:
      return py::bool_(value.boolVal != VARIANT_FALSE);
    case VT_I2:
      return py::int_(value.iVal);
    case VT_I4:
      return py::int_(value.lVal);
    case VT_UI1:
      return py::int_(value.bVal);
    case VT_R4:
      return py::float_(value.fltVal);
    case VT_R8:
      return py::float_(value.dblVal);
    case VT_BSTR:
      return py::str(AnsiFromBstr(value.bstrVal));
    case VT_DISPATCH: {
      if (value.pdispVal == nullptr) return py::none();
      return py::cast(Object(ComPtr<IDispatch>::Share(value.pdispVal)));
    }
    default:
      return py::str(host::ValueText(value));
  }
}

Object Create(const std::string& class_name) {
  try {
    const host::ServerLibrary& library = Library();
    return Object(library.CreateObject(library.FindClass(class_name).clsid));
  } catch (const Failure& failure) {
    RaiseAutomationError(failure);
  } catch (const host::UsageError& error) {
    throw py::value_error(error.what());
  }
}

}  // namespace
}  // namespace varnock::python

PYBIND11_MODULE(varnock, module) {
  using namespace varnock::python;
  module.doc() = "Varnock's automation objects, called late-bound through IDispatch";
  // A termination request (Python leaves SIGTERM to its default action) that
  // comes while a call writes a named temporary file leaves none; an
  // interrupt is Python's own and lets the call end first.
  platform::sys::RemoveTemporaryFilesOnSignal();
  g_automation_error = PyErr_NewExceptionWithDoc(
      "varnock.AutomationError",
      "A failed call: source, description, hresult (unsigned) and argument (1-based, or None)",
      PyExc_RuntimeError, nullptr);
  module.attr("AutomationError") = py::handle(g_automation_error);
  py::class_<Member>(module, "Member").def("__call__", &Member::Call);
  py::class_<Object>(module, "Object")
      .def("__getattr__", &Object::GetAttribute)
      .def("__setattr__", &Object::SetAttribute)
      .def("__dir__", &Object::Names);
  module.def("create", &Create, py::arg("class_name"),
             "A new object of the class (\"signer\", \"helper\", ...; varnock classes lists them)");
}
