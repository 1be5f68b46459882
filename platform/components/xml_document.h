// The XML document component: the automation object hosts create under the
// ProgID "Microsoft.XMLDOM", over libxml2. Late-bound members:
//
//   document: async (get, put; loading is always synchronous),
//             load(path) -> boolean, selectSingleNode(query) -> node or
//             nothing, selectNodes(query) -> node list, text
//   node:     text (the text of the node and its descendants, blanks at
//             both ends removed), selectSingleNode, selectNodes
//   list:     length, item(index) -> node, or nothing beyond the end
//
// load reads local files only, without entities, DTDs or network access,
// and answers false for a file that cannot be read, is malformed, declares
// an entity or is larger than the document's limit. A query's prefix means
// what the document binds it to; an unbound "tsl" is the trusted-list
// namespace (see internal/xml_tree.h).
#pragma once

#include <string_view>

#include "platform/ole/types.h"

namespace platform::components {

inline constexpr std::string_view kXmlDocumentProgId = "Microsoft.XMLDOM";
inline constexpr CLSID CLSID_XMLDocument{
    0x2933BF90, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

}  // namespace platform::components
