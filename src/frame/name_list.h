// TNameList: the text that DllGetOleClasses hands out, one per library.
#pragma once

#include <mutex>
#include <string>

namespace varnock {

class TComServer;

class TNameList {
 public:
  // Rebuilds the text from the server's factories in registry order:
  // "name={CLSID}" lines joined by CR LF, and returns it. The text stays valid
  // until the next call or until the list is destroyed.
  const char* ListClasses(const TComServer& server);

 private:
  std::mutex m_lock;
  std::string ListText;
};

}  // namespace varnock
