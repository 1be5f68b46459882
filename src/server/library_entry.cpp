// What exists only in libvarnock.so: the exported entry points and the
// library's load and unload sequences.
#include <cstdio>
#include <exception>

#include "checker/checker_object.h"
#include "cryptor/cryptor_object.h"
#include "enroll/enroll_object.h"
#include "frame/class_manager.h"
#include "frame/com_server.h"
#include "frame/factory.h"
#include "frame/name_list.h"
#include "frame/random.h"
#include "helper/helper_object.h"
#include "platform/base/error_codes.h"
#include "server/library_exports.h"
#include "signer/signer_object.h"
#include "zip/zipfile_object.h"

namespace varnock {
namespace {

// Plain pointers: their life is the load and unload sequences below, not the
// order in which static objects are destroyed.
TComServer* g_server = nullptr;
TNameList* g_name_list = nullptr;

// Builds the factory of `T`; the class registry holds it until the server
// releases its factories.
template <class T>
void CreateFactory(TComServer& server, const CLSID& class_id) {
  new TAutoObjectFactory(server, ComClassOf<T>(), class_id, TClassInstancing::Internal,
                         TThreadingModel::Apartment);
}

void ReleaseServer() {
  delete g_name_list;
  g_name_list = nullptr;
  delete g_server;
  g_server = nullptr;
}

__attribute__((constructor)) void LoadLibrary() {
  try {
    g_server = new TComServer();
    CreateFactory<Thelper>(*g_server, CLSID_helper);
    Randomize();
    CreateFactory<Tsigner>(*g_server, CLSID_signer);
    CreateFactory<Tchecker>(*g_server, CLSID_checker);
    CreateFactory<Tzipfile>(*g_server, CLSID_zipfile);
    Randomize();
    CreateFactory<TCryptor>(*g_server, CLSID_cryptor);
    Randomize();
    CreateFactory<TEnroll>(*g_server, CLSID_enroll);
    g_name_list = new TNameList();
  } catch (const std::exception& error) {
    // A shared object cannot refuse to load here: it stays without classes.
    std::fprintf(stderr, "libvarnock: %s\n", error.what());
    ReleaseServer();
  } catch (...) {
    ReleaseServer();
  }
}

__attribute__((destructor)) void UnloadLibrary() {
  ReleaseServer();
  SetComShuttingDown(true);
  ReleaseComClassManager();
}

}  // namespace
}  // namespace varnock

using varnock::g_name_list;
using varnock::g_server;

extern "C" HRESULT DllGetClassObject(const CLSID* class_id, const IID* iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (class_id == nullptr || iid == nullptr) return E_POINTER;
  try {
    varnock::TComObjectFactory* factory =
        g_server != nullptr ? varnock::ComClassManager().FindFactory(*class_id) : nullptr;
    if (factory == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
    return factory->QueryInterface(*iid, object);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

extern "C" HRESULT DllCanUnloadNow() {
  if (g_server == nullptr) return S_OK;
  return g_server->ObjectCount() == 0 && g_server->FactoryCount() == 0 ? S_OK : S_FALSE;
}

extern "C" void DllGetOleClasses(const char** text) {
  if (text == nullptr) return;
  *text = "";
  if (g_server == nullptr || g_name_list == nullptr) return;
  try {
    *text = g_name_list->ListClasses(*g_server);
  } catch (...) {
    // Out of memory: the host gets the empty list.
  }
}
