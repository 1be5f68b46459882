// The parsed XML behind the document object: the safe load, the XPath
// queries with the document's prefix bindings, and element texts. libxml2
// is loaded when the first document loads, not with the process: few calls
// read XML, and it brings ICU with it. Raises ComponentError when it cannot
// be loaded.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::components::internal {

// The largest file the document loads; bigger ones do not load, so that a
// hostile file cannot take the memory of the process.
inline constexpr std::size_t kMaxDocumentBytes = 64u << 20;

// The namespace a query's "tsl" prefix means when the document does not
// bind it: the trusted-list namespace of ETSI TS 102 231.
inline constexpr std::string_view kTrustedListPrefix = "tsl";
inline constexpr std::string_view kTrustedListNamespace = "http://uri.etsi.org/02231/v2#";

struct XmlDocFree {
  void operator()(xmlDoc* document) const;
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

// A document shared by the objects that point into it.
using SharedXmlDoc = std::shared_ptr<const XmlDocPtr>;

// Parses the file at `path` (UTF-8, "\" or "/" separators) without network
// access, entity expansion or DTD loading. None when the file cannot be
// read, is larger than kMaxDocumentBytes, is not well-formed, declares an
// entity, or holds a text larger than the parser's default limits.
std::optional<XmlDocPtr> LoadXmlFile(std::string_view path);

// The nodes that the XPath `query` selects from `context`, in document
// order. A prefix of the query resolves through the first declaration of
// that prefix in the document; an unbound "tsl" means kTrustedListNamespace.
// Raises ComponentError for a query that does not compile or evaluate
// (an unbound prefix among them).
std::vector<xmlNode*> SelectXmlNodes(xmlDoc* document, xmlNode* context, std::string_view query);

// The text of the node and its descendants, blanks at both ends removed,
// UTF-8.
std::string XmlNodeText(xmlNode* node);

}  // namespace platform::components::internal
