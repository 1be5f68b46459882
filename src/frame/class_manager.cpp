// The class registry's list and lock.
#include "frame/class_manager.h"

#include <mutex>
#include <utility>

#include "frame/factory.h"

namespace varnock {
namespace {

std::mutex g_instance_lock;
// A plain pointer: its life is the library's load and unload sequences, not
// the order in which static objects are destroyed.
TComClassManager* g_instance = nullptr;

}  // namespace

void TComClassManager::RegisterFactory(TComObjectFactory& factory) {
  std::unique_lock lock(m_lock);
  factory.SetNext(m_head);
  m_head = &factory;
}

void TComClassManager::UnregisterFactory(TComObjectFactory& factory) {
  // A factory destroyed by a visit unlinks itself under the visit's lock.
  if (m_visitor.load() == std::this_thread::get_id()) {
    Unlink(factory);
    return;
  }
  std::unique_lock lock(m_lock);
  Unlink(factory);
}

void TComClassManager::Unlink(TComObjectFactory& factory) {
  TComObjectFactory* previous = nullptr;
  for (TComObjectFactory* current = m_head; current != nullptr; current = current->Next()) {
    if (current != &factory) {
      previous = current;
      continue;
    }
    if (previous == nullptr) {
      m_head = current->Next();
    } else {
      previous->SetNext(current->Next());
    }
    current->SetNext(nullptr);
    return;
  }
}

TComObjectFactory* TComClassManager::FindFactory(const CLSID& class_id) const {
  std::shared_lock lock(m_lock);
  for (TComObjectFactory* current = m_head; current != nullptr; current = current->Next()) {
    if (current->ClassId() == class_id) return current;
  }
  return nullptr;
}

void TComClassManager::VisitFactories(const TComServer* server,
                                      const std::function<void(TComObjectFactory&)>& visit) {
  std::unique_lock lock(m_lock);
  m_visitor.store(std::this_thread::get_id());
  struct VisitorReset {
    std::atomic<std::thread::id>& visitor;
    ~VisitorReset() { visitor.store(std::thread::id{}); }
  } reset{m_visitor};
  TComObjectFactory* current = m_head;
  while (current != nullptr) {
    TComObjectFactory* next = current->Next();
    if (&current->Server() == server) visit(*current);
    current = next;
  }
}

TComClassManager& ComClassManager() {
  std::lock_guard lock(g_instance_lock);
  if (g_instance == nullptr) g_instance = new TComClassManager();
  return *g_instance;
}

void ReleaseComClassManager() {
  std::lock_guard lock(g_instance_lock);
  delete std::exchange(g_instance, nullptr);
}

}  // namespace varnock
