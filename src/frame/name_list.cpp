// The class-name list of DllGetOleClasses.
#include "frame/name_list.h"

#include "frame/class_manager.h"
#include "frame/factory.h"
#include "platform/ole/guid_text.h"

namespace varnock {
const char* TNameList::ListClasses(const TComServer& server) {
  // Two hosts' threads listing at once would otherwise share one buffer.
  std::lock_guard lock(m_lock);
  ListText.clear();
  ComClassManager().VisitFactories(&server, [this](TComObjectFactory& factory) {
    if (!ListText.empty() && !factory.ClassName().empty()) ListText += "\r\n";
    ListText += factory.ClassName();
    ListText += '=';
    ListText += GuidText(factory.ClassId());
  });
  return ListText.c_str();
}

}  // namespace varnock
