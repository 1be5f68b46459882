// varnock for Python: the library's objects with their members as
// attributes, called late-bound through IDispatch. An attribute that is only
// a property reads it; any other member is a callable with the signature and
// documentation of the type information; assigning sets a property. Values
// cross as str (or a path object), int, float, bool and None.
//
// The interpreter lock is let go for the whole of every library call, so the
// process's other threads run meanwhile; Python values are converted before
// and after, with the lock held. The library calls nothing back in Python
// (its dialogs are programs of their own), and takes one call of an object
// at a time, which each object's own mutex keeps.
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
using host::InterfaceDescription;
using host::MemberDescription;
using host::ParameterDescription;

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

// Runs `call`, which reaches the library and touches no Python object, with
// the interpreter lock let go; a Failure is raised once it is held again.
template <typename Call>
auto Released(Call&& call) {
  try {
    const py::gil_scoped_release released;
    return call();
  } catch (const Failure& failure) {
    RaiseAutomationError(failure);
  }
}

// An object and its interface as the type information describes it.
struct Dispatch {
  ComPtr<IDispatch> object;
  InterfaceDescription interface;
  // The library serves an object on one thread at a time.
  std::mutex calls;

  const MemberDescription* Find(DISPID id, INVOKEKIND kind) const {
    for (const MemberDescription& member : interface.members) {
      if (member.id == id && member.kind == kind) return &member;
    }
    return nullptr;
  }
  const MemberDescription* Find(std::string_view name) const {
    for (const MemberDescription& member : interface.members) {
      if (member.name == name && member.kind != INVOKE_PROPERTYPUT) return &member;
    }
    return nullptr;
  }
};
using DispatchPointer = std::shared_ptr<Dispatch>;

// Called with the lock let go.
DispatchPointer Describe(ComPtr<IDispatch> object) {
  auto dispatch = std::make_shared<Dispatch>();
  ComPtr<ITypeInfo> info;
  host::Check(object->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Receive()));
  dispatch->interface = host::DescribeInterface(info.Get());
  dispatch->object = std::move(object);
  return dispatch;
}

OwnedVariant Invoke(Dispatch& dispatch, DISPID id, WORD flags,
                    const std::vector<OwnedVariant>& arguments) {
  return Released([&] {
    const std::lock_guard lock(dispatch.calls);
    return host::InvokeMember(dispatch.object.Get(), id, flags, arguments);
  });
}

std::string TypeNameOf(const py::handle& value) {
  return py::str(py::type::handle_of(value).attr("__name__"));
}

// `what` names the value in a message: "signFile() argument 'AFilePath'".
OwnedVariant TextVariant(const py::handle& text, const std::string& what) {
  Py_ssize_t size = 0;
  const char* bytes = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (bytes != nullptr) return OwnedVariant(std::string_view(bytes, static_cast<size_t>(size)));
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw py::error_already_set();
  // A lone surrogate: the same error, saying which argument holds it.
  const py::error_already_set cause;
  Py_ssize_t start = 0, end = 0;
  PyUnicodeEncodeError_GetStart(cause.value().ptr(), &start);
  PyUnicodeEncodeError_GetEnd(cause.value().ptr(), &end);
  const py::object error = py::reinterpret_borrow<py::object>(PyExc_UnicodeEncodeError)(
      "utf-8", text, start, end, "surrogates not allowed in " + what);
  PyErr_SetObject(PyExc_UnicodeEncodeError, error.ptr());
  throw py::error_already_set();
}

OwnedVariant Real(double value) {
  OwnedVariant real;
  real.Get().vt = VT_R8;
  real.Get().dblVal = value;
  return real;
}

[[noreturn]] void RaiseWrongType(const std::string& what, const std::string& given) {
  throw py::type_error(what + " must be str, a path, int, float, bool or None, not " + given);
}

OwnedVariant VariantFromPython(const py::handle& value, const std::string& what) {
  if (value.is_none()) return {};
  if (py::isinstance<py::bool_>(value)) return OwnedVariant(value.cast<bool>());
  if (py::isinstance<py::int_>(value)) {
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow == 0 && number >= INT_MIN && number <= INT_MAX) {
      return OwnedVariant(static_cast<std::int32_t>(number));
    }
    const double wide = PyLong_AsDouble(value.ptr());
    if (wide == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return Real(wide);
  }
  if (py::isinstance<py::float_>(value)) return Real(value.cast<double>());
  if (py::isinstance<py::str>(value)) return TextVariant(value, what);
  if (!py::isinstance<py::bytes>(value) && py::hasattr(value, "__fspath__")) {
    const py::object path = py::reinterpret_steal<py::object>(PyOS_FSPath(value.ptr()));
    if (!path) throw py::error_already_set();
    if (py::isinstance<py::str>(path)) return TextVariant(path, what);
    RaiseWrongType(what, "a path of " + TypeNameOf(path));
  }
  RaiseWrongType(what, TypeNameOf(value));
}

py::object PythonFromVariant(const VARIANT& value);

// The annotation of a value of this type: a text goes in as str or a path.
py::object Annotation(VARTYPE type, bool parameter) {
  switch (type) {
    case VT_EMPTY:
      return py::none();
    case VT_BSTR:
      return parameter ? py::eval("str | __import__('os').PathLike[str]")
                       : py::object(py::type::of(py::str()));
    case VT_BOOL:
      return py::type::of(py::bool_());
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT:
      return py::type::of(py::int_());
    case VT_R4:
    case VT_R8:
      return py::type::of(py::float_());
    default:
      return py::module_::import("typing").attr("Any");
  }
}

// inspect's Signature of a member: its parameters by their names, with the
// declared defaults (an optional one without a declared value shows "...":
// the library fills it) and their types.
py::object Signature(const std::vector<ParameterDescription>& parameters,
                     const py::object& result) {
  using namespace py::literals;
  const py::module_ inspect = py::module_::import("inspect");
  const py::object parameter_type = inspect.attr("Parameter");
  py::list listed;
  for (const ParameterDescription& parameter : parameters) {
    py::object default_value = parameter_type.attr("empty");
    if (parameter.default_value) {
      default_value = PythonFromVariant(parameter.default_value->Get());
    } else if (parameter.optional) {
      default_value = py::ellipsis();
    }
    listed.append(parameter_type(parameter.name, parameter_type.attr("POSITIONAL_OR_KEYWORD"),
                                 "default"_a = default_value,
                                 "annotation"_a = Annotation(parameter.type, true)));
  }
  return inspect.attr("Signature")(listed, "return_annotation"_a = result);
}

bool Required(const ParameterDescription& parameter) {
  return !parameter.optional && !parameter.default_value;
}

// The arguments of a call bound to the member's parameters, positional
// first, then by name; one left out before a given one goes as missing, and
// the library puts in its default.
std::vector<OwnedVariant> Bind(const MemberDescription& member, const py::tuple& positional,
                               const py::dict& named) {
  const std::vector<ParameterDescription>& parameters = member.parameters;
  const std::string call = member.name + "()";
  if (positional.size() > parameters.size()) {
    throw py::type_error(call + " takes at most " + std::to_string(parameters.size()) +
                         " arguments (" + std::to_string(positional.size()) + " given)");
  }
  std::vector<py::handle> given(parameters.size());
  for (std::size_t i = 0; i < positional.size(); ++i) given[i] = positional[i];
  for (const auto& [key, value] : named) {
    const std::string name = py::str(key);
    std::size_t i = 0;
    while (i < parameters.size() && parameters[i].name != name) ++i;
    if (i == parameters.size()) {
      throw py::type_error(call + " got an unexpected keyword argument '" + name + "'");
    }
    if (given[i]) throw py::type_error(call + " got multiple values for argument '" + name + "'");
    given[i] = value;
  }
  std::size_t count = 0;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (given[i]) {
      count = i + 1;
    } else if (Required(parameters[i])) {
      throw py::type_error(call + " missing required argument '" + parameters[i].name + "'");
    }
  }
  std::vector<OwnedVariant> values;
  values.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (given[i]) {
      values.push_back(
          VariantFromPython(given[i], call + " argument '" + parameters[i].name + "'"));
    } else {
      OwnedVariant& missing = values.emplace_back();
      missing.Get().vt = VT_ERROR;
      missing.Get().scode = DISP_E_PARAMNOTFOUND;
    }
  }
  return values;
}

py::object CallMember(Dispatch& dispatch, const MemberDescription& member,
                      const py::tuple& positional, const py::dict& named) {
  const std::vector<OwnedVariant> values = Bind(member, positional, named);
  const OwnedVariant result =
      Invoke(dispatch, member.id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, values);
  return PythonFromVariant(result.Get());
}

// A member handed out to be called. It has the member's name, signature
// and documentation; being a descriptor, help() and inspect take it for the
// method it is.
class Member {
 public:
  using Body = std::function<py::object(const py::args&, const py::kwargs&)>;
  explicit Member(Body body) : m_body(std::move(body)) {}

  py::object Call(const py::args& positional, const py::kwargs& named) const {
    return m_body(positional, named);
  }

  // `owner` the interface's name.
  static py::object Make(Body body, const std::string& owner, const std::string& name,
                         const std::vector<ParameterDescription>& parameters,
                         const py::object& result, const std::string& documentation) {
    py::object member = py::cast(Member(std::move(body)));
    member.attr("__name__") = name;
    member.attr("__qualname__") = owner + "." + name;
    member.attr("__doc__") = documentation;
    member.attr("__signature__") = Signature(parameters, result);
    return member;
  }

 private:
  Body m_body;
};

// The signer's batch: beforeBatchSigning on entry, afterBatchSigning on
// exit, whatever ends the block; batchSign in between for each file.
class Batch {
 public:
  Batch(DispatchPointer dispatch, py::args positional, py::kwargs named)
      : m_dispatch(std::move(dispatch)),
        m_positional(std::move(positional)),
        m_named(std::move(named)) {
    const char* name = Member("beforeBatchSigning").parameters.front().name.c_str();
    if (!m_positional.empty()) {
      m_signer = m_positional[0];
    } else if (m_named.contains(name)) {
      m_signer = m_named[name];
    } else {
      throw py::type_error(std::string("batch() missing required argument '") + name + "'");
    }
  }

  Batch& Enter() {
    const py::object answer =
        CallMember(*m_dispatch, Member("beforeBatchSigning"), m_positional, m_named);
    const std::string message = py::str(answer);
    if (!message.empty()) RaiseAutomationError(Failure("", message, std::nullopt));
    return *this;
  }

  void Exit(const py::args&) {
    CallMember(*m_dispatch, Member("afterBatchSigning"), py::make_tuple(m_signer), py::dict());
  }

  py::object Sign(const py::handle& file, const py::handle& signature) {
    return CallMember(*m_dispatch, Member("batchSign"), py::make_tuple(m_signer, file, signature),
                      py::dict());
  }

  static bool Offered(const Dispatch& dispatch) {
    return dispatch.Find("beforeBatchSigning") && dispatch.Find("afterBatchSigning") &&
           dispatch.Find("batchSign");
  }

 private:
  const MemberDescription& Member(std::string_view name) const { return *m_dispatch->Find(name); }

  DispatchPointer m_dispatch;
  py::args m_positional;
  py::kwargs m_named;
  py::object m_signer;
};

constexpr const char* kBatchDocumentation =
    "A batch under one key access, as a context manager: beforeBatchSigning with these "
    "arguments on entry (a message it answers raises AutomationError), afterBatchSigning on "
    "exit; sign(AFile, ASigFile) in between is batchSign with the batch's signer.";

class Object {
 public:
  explicit Object(DispatchPointer dispatch) : m_dispatch(std::move(dispatch)) {}

  py::object GetAttribute(const std::string& name) const {
    if (m_members.contains(name)) return m_members[name.c_str()];
    py::object found = FindMember(name);
    if (py::isinstance<Member>(found)) m_members[name.c_str()] = found;
    return found;
  }

  void SetAttribute(const std::string& name, const py::handle& value) const {
    const DISPID id = FindId(name);
    const MemberDescription* put = m_dispatch->Find(id, INVOKE_PROPERTYPUT);
    if (put == nullptr) throw py::attribute_error(name + " is not a property that can be set");
    std::vector<OwnedVariant> values;
    values.push_back(VariantFromPython(value, "property '" + put->name + "'"));
    Invoke(*m_dispatch, id, DISPATCH_PROPERTYPUT, values);
  }

  // The members' names, as the type information lists them.
  py::list Names() const {
    py::list names;
    for (const MemberDescription& member : m_dispatch->interface.members) {
      if (member.kind != INVOKE_PROPERTYPUT) names.append(member.name);
    }
    if (Batch::Offered(*m_dispatch)) names.append("batch");
    return names;
  }

  std::string Representation() const {
    return "<varnock.Object " + m_dispatch->interface.name + ">";
  }

 private:
  // A property's value, or the member to be called.
  py::object FindMember(const std::string& name) const {
    const std::string& owner = m_dispatch->interface.name;
    const DispatchPointer dispatch = m_dispatch;
    if (name == "batch" && Batch::Offered(*m_dispatch)) {
      const MemberDescription& before = *m_dispatch->Find("beforeBatchSigning");
      return Member::Make(
          [dispatch](const py::args& positional, const py::kwargs& named) {
            return py::cast(Batch(dispatch, positional, named));
          },
          owner, name, before.parameters, py::type::of<Batch>(), kBatchDocumentation);
    }
    const DISPID id = FindId(name);
    if (const MemberDescription* property = PropertyOnly(id)) {
      return PythonFromVariant(Invoke(*m_dispatch, property->id, DISPATCH_PROPERTYGET, {}).Get());
    }
    const MemberDescription* member = m_dispatch->Find(id, INVOKE_FUNC);
    if (member == nullptr) member = m_dispatch->Find(id, INVOKE_PROPERTYGET);
    if (member == nullptr) throw py::attribute_error(name);
    return Member::Make(
        [dispatch, member](const py::args& positional, const py::kwargs& named) {
          return CallMember(*dispatch, *member, positional, named);
        },
        owner, member->name, member->parameters, Annotation(member->result, false),
        member->documentation);
  }

  DISPID FindId(const std::string& name) const {
    Dispatch& dispatch = *m_dispatch;
    try {
      const py::gil_scoped_release released;
      return host::MemberId(dispatch.object.Get(), name);
    } catch (const Failure& failure) {
      if (failure.code() == DISP_E_UNKNOWNNAME) throw py::attribute_error(name);
      RaiseAutomationError(failure);
    }
  }

  // A property is read on access; a member that is also (or only) a method,
  // or takes arguments, is handed out to be called.
  const MemberDescription* PropertyOnly(DISPID id) const {
    if (m_dispatch->Find(id, INVOKE_FUNC) != nullptr) return nullptr;
    const MemberDescription* get = m_dispatch->Find(id, INVOKE_PROPERTYGET);
    return get != nullptr && get->parameters.empty() ? get : nullptr;
  }

  DispatchPointer m_dispatch;
  // The members handed out, by the name asked for.
  mutable py::dict m_members;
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
      ComPtr<IDispatch> object = ComPtr<IDispatch>::Share(value.pdispVal);
      return py::cast(Object(Released([&] { return Describe(std::move(object)); })));
    }
    default:
      return py::str(host::ValueText(value));
  }
}

Object Create(const std::string& class_name) {
  try {
    return Object(Released([&] {
      const host::ServerLibrary& library = Library();
      return Describe(library.CreateObject(library.FindClass(class_name).clsid));
    }));
  } catch (const host::UsageError& error) {
    throw py::value_error(error.what());
  }
}

// The classes' names, in the library's order.
py::list Classes() {
  const std::string text = Released([] { return Library().ClassesText(); });
  py::list names;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find("\r\n", start), text.size());
    const std::string_view line(text.data() + start, end - start);
    names.append(line.substr(0, line.find('=')));
    start = end + 2;
  }
  return names;
}

}  // namespace
}  // namespace varnock::python

PYBIND11_MODULE(varnock, module) {
  using namespace varnock::python;
  module.doc() = "Varnock's automation objects, called late-bound through IDispatch";
  module.attr("__version__") = VARNOCK_VERSION;
  // A termination request (Python leaves SIGTERM to its default action) that
  // comes while a call writes a named temporary file leaves none; an
  // interrupt is Python's own and lets the call end first.
  platform::sys::RemoveTemporaryFilesOnSignal();
  g_automation_error = PyErr_NewExceptionWithDoc(
      "varnock.AutomationError",
      "A failed call: source, description, hresult (unsigned) and argument (1-based, or None)",
      PyExc_RuntimeError, nullptr);
  module.attr("AutomationError") = py::handle(g_automation_error);
  py::class_<Member>(module, "Member", py::dynamic_attr())
      .def("__call__", &Member::Call)
      .def(
          "__get__", [](py::object self, py::handle, py::handle) { return self; },
          py::arg("instance"), py::arg("owner") = py::none());
  py::class_<Batch>(module, "Batch", kBatchDocumentation)
      .def("__enter__", &Batch::Enter, py::return_value_policy::reference_internal)
      .def("__exit__", &Batch::Exit)
      .def("sign", &Batch::Sign, py::arg("AFile"), py::arg("ASigFile"),
           "batchSign(ASigner, AFile, ASigFile) with the batch's signer: \"\" or a message");
  py::class_<Object>(module, "Object", "An object of one of the library's classes")
      .def("__getattr__", &Object::GetAttribute)
      .def("__setattr__", &Object::SetAttribute)
      .def("__dir__", &Object::Names)
      .def("__repr__", &Object::Representation);
  module.def("create", &Create, py::arg("class_name"),
             "A new object of the class (\"signer\", \"helper\", ...; classes() lists them)");
  module.def("classes", &Classes, "The names of the library's classes");
}
