// The XML document component over a hostile file: the safe load, the
// queries of recipient files and trusted lists with their texts, and a
// recipient file read through the component as the cryptor reads it.
#include <string>

#include "cryptor/recipient_file.h"
#include "frame/errors.h"
#include "fuzz/fuzz_support.h"
#include "platform/components/internal/xml_tree.h"

namespace xml = platform::components::internal;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = varnock::fuzz::Profile().PathFor("input.xml");
  varnock::fuzz::WriteInput(path, {data, size});
  if (const auto document = xml::LoadXmlFile(path)) {
    for (const char* query :
         {"//X509Certificate", "//tsl:TSPService//tsl:X509Certificate", "/*/@*", "//text()"}) {
      try {
        for (xmlNode* node : xml::SelectXmlNodes(document->get(), nullptr, query)) {
          xml::XmlNodeText(node);
        }
      } catch (const std::exception&) {
      }
    }
  }
  std::string errors;
  try {
    varnock::ReadRecipientFile(path, errors);
  } catch (const varnock::Exception&) {
  }
  return 0;
}
