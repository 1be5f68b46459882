// The XML document, its nodes and node lists as late-bound objects, and the
// document's registration in the class table.
#include "platform/components/xml_document.h"

#include <new>
#include <vector>

#include "platform/base/error_codes.h"
#include "platform/components/internal/xml_tree.h"
#include "platform/components/late_bound_object.h"
#include "platform/ole/class_table.h"
#include "platform/sys/code_pages.h"

namespace platform::components {
namespace {

using internal::SharedXmlDoc;

enum MemberId : DISPID {
  kAsync = 1,
  kLoad,
  kSelectSingleNode,
  kSelectNodes,
  kText,
  kLength,
  kItem,
};

constexpr MemberName kDocumentMembers[] = {{u"async", kAsync},
                                           {u"load", kLoad},
                                           {u"selectSingleNode", kSelectSingleNode},
                                           {u"selectNodes", kSelectNodes},
                                           {u"text", kText}};
constexpr MemberName kNodeMembers[] = {
    {u"text", kText}, {u"selectSingleNode", kSelectSingleNode}, {u"selectNodes", kSelectNodes}};
constexpr MemberName kNodeListMembers[] = {{u"length", kLength}, {u"item", kItem}};

constexpr WORD kGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

std::string Utf8(std::u16string_view text) {
  return sys::FromWide(text, sys::CP_UTF8);
}

class XmlNode;

// What selectSingleNode and selectNodes answer, for the document and nodes.
HRESULT AnswerQuery(const SharedXmlDoc& document, xmlNode* context, DISPID id,
                    std::span<const VARIANT> arguments, VARIANT* result);

class XmlNode final : public LateBoundObject {
 public:
  XmlNode(SharedXmlDoc document, xmlNode* node)
      : LateBoundObject(kNodeMembers), m_document(std::move(document)), m_node(node) {}

 private:
  HRESULT Member(DISPID id, WORD flags, std::span<const VARIANT> arguments,
                 VARIANT* result) override {
    if ((flags & kGet) == 0) return DISP_E_MEMBERNOTFOUND;
    if (id == kText) {
      RequireArguments(arguments, 0);
      SetTextResult(result, sys::ToWide(internal::XmlNodeText(m_node), sys::CP_UTF8));
      return S_OK;
    }
    return AnswerQuery(m_document, m_node, id, arguments, result);
  }

  SharedXmlDoc m_document;
  xmlNode* m_node;
};

class XmlNodeList final : public LateBoundObject {
 public:
  XmlNodeList(SharedXmlDoc document, std::vector<xmlNode*> nodes)
      : LateBoundObject(kNodeListMembers),
        m_document(std::move(document)),
        m_nodes(std::move(nodes)) {}

 private:
  HRESULT Member(DISPID id, WORD flags, std::span<const VARIANT> arguments,
                 VARIANT* result) override {
    if ((flags & kGet) == 0) return DISP_E_MEMBERNOTFOUND;
    if (id == kLength) {
      RequireArguments(arguments, 0);
      SetIntResult(result, static_cast<std::int32_t>(m_nodes.size()));
      return S_OK;
    }
    if (id != kItem) return DISP_E_MEMBERNOTFOUND;
    RequireArguments(arguments, 1);
    const std::int32_t index = IntArgument(arguments[0]);
    SetObjectResult(result, index >= 0 && static_cast<std::size_t>(index) < m_nodes.size()
                                ? new XmlNode(m_document, m_nodes[index])
                                : nullptr);
    return S_OK;
  }

  SharedXmlDoc m_document;
  std::vector<xmlNode*> m_nodes;
};

HRESULT AnswerQuery(const SharedXmlDoc& document, xmlNode* context, DISPID id,
                    std::span<const VARIANT> arguments, VARIANT* result) {
  if (id != kSelectSingleNode && id != kSelectNodes) return DISP_E_MEMBERNOTFOUND;
  RequireArguments(arguments, 1);
  const std::string query = Utf8(TextArgument(arguments[0]));
  std::vector<xmlNode*> nodes;
  if (document) nodes = internal::SelectXmlNodes(document->get(), context, query);
  if (id == kSelectNodes) {
    SetObjectResult(result, new XmlNodeList(document, std::move(nodes)));
  } else {
    SetObjectResult(result, nodes.empty() ? nullptr : new XmlNode(document, nodes.front()));
  }
  return S_OK;
}

class XmlDocument final : public LateBoundObject {
 public:
  XmlDocument() : LateBoundObject(kDocumentMembers) {}

 private:
  HRESULT Member(DISPID id, WORD flags, std::span<const VARIANT> arguments,
                 VARIANT* result) override {
    if (id == kAsync && (flags & DISPATCH_PROPERTYPUT) != 0) {
      RequireArguments(arguments, 1);
      m_async = BoolArgument(arguments[0]);
      return S_OK;
    }
    if ((flags & kGet) == 0) return DISP_E_MEMBERNOTFOUND;
    switch (id) {
      case kAsync:
        RequireArguments(arguments, 0);
        SetBoolResult(result, m_async);
        return S_OK;
      case kLoad: {
        RequireArguments(arguments, 1);
        auto loaded = internal::LoadXmlFile(Utf8(TextArgument(arguments[0])));
        m_document = loaded ? std::make_shared<const internal::XmlDocPtr>(std::move(*loaded))
                            : SharedXmlDoc();
        SetBoolResult(result, m_document != nullptr);
        return S_OK;
      }
      case kText:
        RequireArguments(arguments, 0);
        SetTextResult(
            result,
            m_document
                ? sys::ToWide(internal::XmlNodeText(reinterpret_cast<xmlNode*>(m_document->get())),
                              sys::CP_UTF8)
                : std::u16string());
        return S_OK;
      default:
        return AnswerQuery(m_document,
                           m_document ? reinterpret_cast<xmlNode*>(m_document->get()) : nullptr, id,
                           arguments, result);
    }
  }

  bool m_async = true;
  SharedXmlDoc m_document;
};

const bool g_registered = [] {
  ole::RegisterComponentClass(kXmlDocumentProgId, CLSID_XMLDocument, CreateComponent<XmlDocument>);
  return true;
}();

}  // namespace
}  // namespace platform::components
