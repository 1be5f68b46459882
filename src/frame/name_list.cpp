// The class-name list of DllGetOleClasses.
#include "frame/name_list.h"

#include "frame/class_manager.h"
#include "frame/factory.h"
#include "platform/ole/automation.h"
#include "platform/sys/code_pages.h"

namespace varnock {
namespace {

// The registry form of a GUID: braced, upper-case hexadecimal, 8-4-4-4-12.
std::string GuidText(const GUID& guid) {
  OLECHAR text[40] = {};
  const int length = StringFromGUID2(guid, text, 40);
  if (length <= 1) return {};
  return platform::sys::FromWide(std::u16string_view(text, static_cast<std::size_t>(length - 1)));
}

}  // namespace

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
