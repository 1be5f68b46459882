// The class registry: every factory of the library in one list, newest first,
// behind a lock that admits many readers or one writer.
#pragma once

#include <atomic>
#include <functional>
#include <shared_mutex>
#include <thread>

#include "platform/ole/types.h"

namespace varnock {

class TComObjectFactory;
class TComServer;

class TComClassManager {
 public:
  // Puts the factory at the head of the list.
  void RegisterFactory(TComObjectFactory& factory);
  // Unlinks the factory if it is in the list. May be called from a visit.
  void UnregisterFactory(TComObjectFactory& factory);
  // The first factory in list order with this class identifier, or null.
  TComObjectFactory* FindFactory(const CLSID& class_id) const;
  // Calls `visit` for every factory of `server`, in list order, under the
  // write lock for the whole visit. The successor is read before each call,
  // so `visit` may remove (and destroy) the factory it is given.
  void VisitFactories(const TComServer* server,
                      const std::function<void(TComObjectFactory&)>& visit);

 private:
  void Unlink(TComObjectFactory& factory);

  mutable std::shared_mutex m_lock;
  // The thread holding the write lock during a visit.
  std::atomic<std::thread::id> m_visitor{};
  TComObjectFactory* m_head = nullptr;
};

// The library's class registry, created on first use.
TComClassManager& ComClassManager();
// Releases the class registry (the last step of unloading).
void ReleaseComClassManager();

}  // namespace varnock
