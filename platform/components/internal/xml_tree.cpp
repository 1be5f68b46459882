// The XML behind the document object, over libxml2.
#include "platform/components/internal/xml_tree.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cstring>
#include <set>

#include "platform/base/error_codes.h"
#include "platform/components/late_bound_object.h"
#include "platform/sys/file_system.h"
#include "platform/sys/last_error.h"
#include "platform/sys/module.h"

namespace platform::components::internal {
namespace {

// libxml2's entry points that the document calls.
struct Libxml2 {
  decltype(&xmlFreeParserCtxt) FreeParserCtxt;
  decltype(&xmlXPathFreeContext) XPathFreeContext;
  decltype(&xmlXPathFreeObject) XPathFreeObject;
  decltype(&xmlStopParser) StopParser;
  decltype(&xmlNewNs) NewNs;
  decltype(&xmlNodeSetName) NodeSetName;
  decltype(&xmlSetNs) SetNs;
  decltype(&xmlDocGetRootElement) DocGetRootElement;
  decltype(&xmlInitParser) InitParser;
  decltype(&xmlNewParserCtxt) NewParserCtxt;
  decltype(&xmlCtxtReadIO) CtxtReadIO;
  decltype(&xmlXPathNewContext) XPathNewContext;
  decltype(&xmlXPathRegisterNs) XPathRegisterNs;
  decltype(&xmlXPathEvalExpression) XPathEvalExpression;
  decltype(&xmlNodeGetContent) NodeGetContent;
  decltype(&xmlFreeDoc) FreeDoc;
  xmlFreeFunc* Free;  // a variable of the library, not a function
};

// The table is filled on the first call and shared from then on. C++ serializes the setup of a
// static local between threads, and if the lambda throws, the static stays unset, so a later call
// tries the load again.
const Libxml2& Xml() {
  static const Libxml2 library = [] {
    Libxml2 table{};
    void* handle = sys::LoadResidentModule(VARNOCK_LIBXML2_SONAME);
    const bool resolved =
        handle != nullptr &&
        sys::ResolveSymbol(handle, "xmlFreeParserCtxt", table.FreeParserCtxt) &&
        sys::ResolveSymbol(handle, "xmlXPathFreeContext", table.XPathFreeContext) &&
        sys::ResolveSymbol(handle, "xmlXPathFreeObject", table.XPathFreeObject) &&
        sys::ResolveSymbol(handle, "xmlStopParser", table.StopParser) &&
        sys::ResolveSymbol(handle, "xmlNewNs", table.NewNs) &&
        sys::ResolveSymbol(handle, "xmlNodeSetName", table.NodeSetName) &&
        sys::ResolveSymbol(handle, "xmlSetNs", table.SetNs) &&
        sys::ResolveSymbol(handle, "xmlDocGetRootElement", table.DocGetRootElement) &&
        sys::ResolveSymbol(handle, "xmlInitParser", table.InitParser) &&
        sys::ResolveSymbol(handle, "xmlNewParserCtxt", table.NewParserCtxt) &&
        sys::ResolveSymbol(handle, "xmlCtxtReadIO", table.CtxtReadIO) &&
        sys::ResolveSymbol(handle, "xmlXPathNewContext", table.XPathNewContext) &&
        sys::ResolveSymbol(handle, "xmlXPathRegisterNs", table.XPathRegisterNs) &&
        sys::ResolveSymbol(handle, "xmlXPathEvalExpression", table.XPathEvalExpression) &&
        sys::ResolveSymbol(handle, "xmlNodeGetContent", table.NodeGetContent) &&
        sys::ResolveSymbol(handle, "xmlFreeDoc", table.FreeDoc) &&
        sys::ResolveSymbol(handle, "xmlFree", table.Free);
    if (!resolved) {
      throw ComponentError(HresultFromWin32(GetLastError()),
                           "The XML library cannot be loaded: " + sys::LastErrorReason());
    }
    return table;
  }();
  return library;
}

struct ParserContextFree {
  void operator()(xmlParserCtxt* context) const { Xml().FreeParserCtxt(context); }
};
struct XPathContextFree {
  void operator()(xmlXPathContext* context) const { Xml().XPathFreeContext(context); }
};
struct XPathObjectFree {
  void operator()(xmlXPathObject* object) const { Xml().XPathFreeObject(object); }
};
struct XmlFree {
  // Text that libxml2 allocated goes back through its own deallocator. The pointer is followed at
  // each call, so the function xmlFree holds at that moment is the one used.
  void operator()(xmlChar* text) const { (*Xml().Free)(text); }
};

const xmlChar* XmlText(const char* text) {
  return reinterpret_cast<const xmlChar*>(text);
}
const char* Text(const xmlChar* text) {
  return reinterpret_cast<const char*>(text);
}

// libxml2 reports to standard error unless told otherwise; the document's
// failures show only as a load that returns false.
void IgnoreError(void* /*data*/, xmlError* /*error*/) {}

// What the parser reads: the file, never more than the limit.
struct BoundedFile {
  sys::File file;
  std::size_t read = 0;
  bool too_large = false;
};

int ReadBounded(void* context, char* buffer, int length) {
  auto* source = static_cast<BoundedFile*>(context);
  auto got = source->file.Read(
      std::span(reinterpret_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(length)));
  if (!got) return -1;
  source->read += *got;
  // The count is of bytes delivered, not of a size asked for beforehand, so a file that grows
  // during the load is held to the limit too. Exactly 67108864 bytes still pass; one more sets the
  // flag that LoadXmlFile checks.
  if (source->read > kMaxDocumentBytes) {
    source->too_large = true;
    return -1;
  }
  return static_cast<int>(*got);
}

// The file belongs to the BoundedFile in LoadXmlFile, which outlives the parser, so libxml2 has
// nothing to close.
int CloseNothing(void* /*context*/) {
  return 0;
}

// An entity declaration stops the parse: no document the product reads
// needs one, and expanding them is how hostile files exhaust memory or
// reach other files.
void RefuseEntity(void* context, const xmlChar* /*name*/, int /*type*/,
                  const xmlChar* /*public_id*/, const xmlChar* /*system_id*/,
                  xmlChar* /*content*/) {
  // The SAX context is the parser itself. Its _private field points to the `refused` flag of
  // LoadXmlFile, so it must be set before parsing starts; the flag fails the load even if a
  // partial document comes back.
  auto* parser = static_cast<xmlParserCtxt*>(context);
  *static_cast<bool*>(parser->_private) = true;
  Xml().StopParser(parser);
}

void RefuseUnparsedEntity(void* context, const xmlChar* name, const xmlChar* public_id,
                          const xmlChar* system_id, const xmlChar* /*notation*/) {
  // libxml2 reports unparsed (NDATA) entities through a callback of their own, so the refusal
  // needs both.
  RefuseEntity(context, name, 0, public_id, system_id, nullptr);
}

// Visits the elements below and including `root` in document order until
// `visit` answers true; depth first without recursion, as documents may nest
// deeply.
template <typename Visit>
void FindElement(xmlNode* root, Visit visit) {
  // For <a><b><c/></b><d/></a> the visits are a, b, c, d: c has no sibling, so the walk climbs to
  // b and steps to d; from d it climbs to the root and ends. A null root visits nothing.
  for (xmlNode* node = root; node != nullptr;) {
    if (node->type == XML_ELEMENT_NODE && visit(node)) return;
    // An entity reference node has a child pointer as well, but it leads to the declaration, from
    // where the climb would not return to this place.
    if (node->children != nullptr && node->type == XML_ELEMENT_NODE) {
      node = node->children;
      continue;
    }
    while (node != root && node->next == nullptr) node = node->parent;
    node = node == root ? nullptr : node->next;
  }
}

// Elements written with a "tsl:" prefix the document never binds are put in
// the trusted-list namespace, so that queries find them by that namespace
// like every other element, never by a bare name.
void BindLiteralTrustedListPrefix(xmlDoc* document) {
  xmlNode* root = Xml().DocGetRootElement(document);
  const std::string literal = std::string(kTrustedListPrefix) + ":";
  xmlNs* bound = nullptr;
  FindElement(root, [&](xmlNode* node) {
    // An element with an unbound prefix gets no namespace from the parser and keeps the whole
    // "tsl:Name" as its name, while the document still counts as well-formed.
    if (node->ns == nullptr &&
        std::strncmp(Text(node->name), literal.c_str(), literal.size()) == 0) {
      // The namespace is declared once, at the first such element, and reused for the rest; a
      // document without one is left unchanged. On the root it is in scope for the whole tree and
      // is freed with it.
      if (bound == nullptr) {
        bound = Xml().NewNs(root, XmlText(std::string(kTrustedListNamespace).c_str()),
                            XmlText(std::string(kTrustedListPrefix).c_str()));
        if (bound == nullptr) throw std::bad_alloc();
      }
      // The local part is copied first, because NodeSetName replaces the name it is taken from.
      const std::string local(Text(node->name) + literal.size());
      Xml().NodeSetName(node, XmlText(local.c_str()));
      Xml().SetNs(node, bound);
    }
    return false;
  });
}

bool IsNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool IsNameChar(char c) {
  // The colon is left out on purpose: QueryPrefixes splits names at it.
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The prefixes of the qualified names in an XPath expression ("a:b", "a:*"),
// skipping literals and axes ("child::").
std::set<std::string> QueryPrefixes(std::string_view query) {
  std::set<std::string> prefixes;
  std::size_t i = 0;
  while (i < query.size()) {
    const char c = query[i];
    // A quoted literal is skipped whole, so 'x:y' yields no prefix. A missing closing quote ends
    // the scan, and the XPath evaluation then rejects the query.
    if (c == '\'' || c == '"') {
      const std::size_t end = query.find(c, i + 1);
      i = end == std::string_view::npos ? query.size() : end + 1;
      continue;
    }
    if (!IsNameStart(c) || (i > 0 && IsNameChar(query[i - 1]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < query.size() && IsNameChar(query[end])) ++end;
    // In "tsl:Name/child::a" the name tsl is followed by a single colon, so it is recorded and the
    // scan goes on at Name. Behind child comes a second colon, which marks an axis, so nothing is
    // recorded.
    if (end + 1 < query.size() && query[end] == ':' && query[end + 1] != ':') {
      prefixes.emplace(query.substr(i, end - i));
      ++end;
    }
    i = end;
  }
  return prefixes;
}

// The namespace of the first declaration of `prefix` in document order.
const xmlChar* DeclaredNamespace(xmlDoc* document, const std::string& prefix) {
  // The result points into the document and is valid only as long as it. It stays null when no
  // element declares the prefix; default declarations, whose prefix is null, are passed over.
  const xmlChar* uri = nullptr;
  FindElement(Xml().DocGetRootElement(document), [&](xmlNode* node) {
    for (xmlNs* ns = node->nsDef; ns != nullptr; ns = ns->next) {
      if (ns->prefix != nullptr && prefix == Text(ns->prefix)) uri = ns->href;
      if (uri != nullptr) return true;
    }
    return false;
  });
  return uri;
}

bool IsXmlBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::optional<XmlDocPtr> LoadXmlFile(std::string_view path) {
  BoundedFile source{sys::File::Open(sys::NativePath(path), sys::GENERIC_READ, sys::FILE_SHARE_READ,
                                     sys::OPEN_EXISTING)};
  // This is tested before the first use of Xml(), so a file that cannot be opened does not bring
  // in libxml2.
  if (!source.file.IsOpen()) return std::nullopt;
  Xml().InitParser();
  const std::unique_ptr<xmlParserCtxt, ParserContextFree> parser(Xml().NewParserCtxt());
  if (!parser) throw std::bad_alloc();
  bool refused = false;
  parser->_private = &refused;
  parser->sax->serror = IgnoreError;
  parser->sax->entityDecl = RefuseEntity;
  parser->sax->unparsedEntityDecl = RefuseUnparsedEntity;
  const std::string url(path);
  // XML_PARSE_NOENT, XML_PARSE_DTDLOAD and XML_PARSE_HUGE are left out: references are not
  // substituted, external DTDs are not loaded and the parser's built-in limits stay in force. The
  // path serves only as the document's URL; the bytes come through ReadBounded.
  XmlDocPtr document(Xml().CtxtReadIO(parser.get(), ReadBounded, CloseNothing, &source, url.c_str(),
                                      nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!document || refused || source.too_large || parser->wellFormed == 0) return std::nullopt;
  BindLiteralTrustedListPrefix(document.get());
  return document;
}

std::vector<xmlNode*> SelectXmlNodes(xmlDoc* document, xmlNode* context, std::string_view query) {
  const std::unique_ptr<xmlXPathContext, XPathContextFree> xpath(Xml().XPathNewContext(document));
  if (!xpath) throw std::bad_alloc();
  xpath->error = IgnoreError;
  xpath->node = context;
  for (const std::string& prefix : QueryPrefixes(query)) {
    const xmlChar* uri = DeclaredNamespace(document, prefix);
    // XPathRegisterNs copies the URI, so `fallback` need only live for this pass. A declaration in
    // the document wins over the built-in meaning of "tsl"; a prefix with neither stays
    // unregistered, which fails the evaluation unless libxml2 knows it itself, as it does "xml".
    const std::string fallback(kTrustedListNamespace);
    if (uri == nullptr && prefix == kTrustedListPrefix) uri = XmlText(fallback.c_str());
    if (uri != nullptr) Xml().XPathRegisterNs(xpath.get(), XmlText(prefix.c_str()), uri);
  }
  const std::string expression(query);
  const std::unique_ptr<xmlXPathObject, XPathObjectFree> found(
      Xml().XPathEvalExpression(XmlText(expression.c_str()), xpath.get()));
  // A valid expression of another type is refused too: count(//a) gives a number, not nodes.
  if (!found || found->type != XPATH_NODESET) {
    throw ComponentError(E_FAIL, "The query \"" + expression + "\" is not a valid node selection.");
  }
  std::vector<xmlNode*> nodes;
  // An empty selection can come as a null set; the answer is then an empty vector, not an error.
  if (found->nodesetval != nullptr) {
    for (int i = 0; i < found->nodesetval->nodeNr; ++i)
      nodes.push_back(found->nodesetval->nodeTab[i]);
  }
  return nodes;
}

void XmlDocFree::operator()(xmlDoc* document) const {
  Xml().FreeDoc(document);
}

std::string XmlNodeText(xmlNode* node) {
  // A document node's doc field points to the document itself, so its root element is used
  // instead; a document without a root gives an empty text.
  if (node->type == XML_DOCUMENT_NODE) node = Xml().DocGetRootElement(node->doc);
  if (node == nullptr) return {};
  const std::unique_ptr<xmlChar, XmlFree> content(Xml().NodeGetContent(node));
  // The view narrows over libxml2's buffer and is copied before `content` frees it. Blanks inside
  // the text stay: " a b " gives "a b".
  std::string_view text = content ? Text(content.get()) : "";
  while (!text.empty() && IsXmlBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsXmlBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace platform::components::internal
