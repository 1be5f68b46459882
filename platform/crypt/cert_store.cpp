// Certificate stores over in-memory contents; system stores keep theirs in
// serialized-store files of the profiles.
#include "platform/crypt/cert_store.h"

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <string>

#include "platform/base/ascii.h"
#include "platform/crypt/crypt_error.h"
#include "platform/crypt/internal/parsed_file_cache.h"
#include "platform/crypt/internal/profile_files.h"
#include "platform/crypt/internal/profile_folders.h"
#include "platform/crypt/internal/serialized_store.h"
#include "platform/crypt/signed_message.h"
#include "platform/crypt/string_encoding.h"
#include "platform/sys/file_system.h"

namespace platform::crypt {
namespace internal {

class StoreBackend {
 public:
  virtual ~StoreBackend() = default;
  virtual StoreContents Snapshot() const = 0;
  // Runs `change` on the contents and keeps what it leaves. Throws CryptError.
  virtual void Change(const std::function<void(StoreContents&)>& change) = 0;
};

}  // namespace internal

namespace {

using internal::StoreContents;

class MemoryBackend final : public internal::StoreBackend {
 public:
  explicit MemoryBackend(StoreContents contents = {}) : m_contents(std::move(contents)) {}
  StoreContents Snapshot() const override {
    std::lock_guard lock(m_mutex);
    return m_contents;
  }
  void Change(const std::function<void(StoreContents&)>& change) override {
    std::lock_guard lock(m_mutex);
    StoreContents changed = m_contents;
    change(changed);
    m_contents = std::move(changed);
  }

 private:
  mutable std::mutex m_mutex;
  StoreContents m_contents;
};

// A store file is parsed once per version of it; every opening gets
// contexts of its own (copies of the properties) over the shared decoded
// certificates and CRLs. Never destroyed, so no OpenSSL object outlives
// OpenSSL's own clean-up at exit.
StoreContents ReadStoreFile(const std::string& path) {
  static auto* const cache = new internal::ParsedFileCache<StoreContents>();
  auto contents = cache->Get(path, [](std::span<const std::uint8_t> octets) {
    return internal::ParseSerializedStore(octets, internal::ContextDecoding::kOnUse);
  });
  if (!contents) return {};
  for (Certificate& certificate : contents->certificates) certificate = certificate.Copy();
  for (Crl& crl : contents->crls) crl = crl.Copy();
  return std::move(*contents);
}

// A system store: the contents of stores/<NAME>.sst, changed under the lock
// file stores/<NAME>.lock.
class SystemBackend final : public internal::StoreBackend {
 public:
  SystemBackend(Location location, std::string file_name)
      : m_location(location),
        m_file_name(std::move(file_name)),
        m_contents(ReadStoreFile(StoresFolder() + "/" + m_file_name + ".sst")) {}

  StoreContents Snapshot() const override {
    std::lock_guard lock(m_mutex);
    return m_contents;
  }

  void Change(const std::function<void(StoreContents&)>& change) override {
    // Every user reads the machine's stores (its roots above all); a user's
    // are the user's alone.
    const bool shared = m_location == Location::kLocalMachine;
    const std::string folder =
        internal::CreatedProfileSubfolder(m_location, "stores", shared ? 0755 : 0700);
    const std::string path = folder + "/" + m_file_name + ".sst";
    std::lock_guard lock(m_mutex);
    internal::FileLock file_lock(folder + "/" + m_file_name + ".lock");
    StoreContents contents = ReadStoreFile(path);
    change(contents);
    internal::ReplaceFile(path, internal::SerializeStore(contents), shared ? 0644 : 0600);
    m_contents = std::move(contents);
  }

 private:
  std::string StoresFolder() const { return internal::ProfileFolder(m_location) + "/stores"; }

  Location m_location;
  std::string m_file_name;
  mutable std::mutex m_mutex;
  StoreContents m_contents;
};

class CollectionBackend final : public internal::StoreBackend {
 public:
  void Add(std::shared_ptr<internal::StoreBackend> sibling, bool accepts_additions) {
    std::lock_guard lock(m_mutex);
    m_siblings.push_back({std::move(sibling), accepts_additions});
  }

  StoreContents Snapshot() const override {
    StoreContents all;
    for (const auto& sibling : Siblings()) {
      StoreContents part = sibling.store->Snapshot();
      all.certificates.insert(all.certificates.end(), part.certificates.begin(),
                              part.certificates.end());
      all.crls.insert(all.crls.end(), part.crls.begin(), part.crls.end());
    }
    return all;
  }

  void Change(const std::function<void(StoreContents&)>& change) override {
    for (const auto& sibling : Siblings()) {
      if (sibling.accepts_additions) return sibling.store->Change(change);
    }
    throw CryptError(E_ACCESSDENIED);
  }

  // Removes the first certificate with the encoding from the sibling that
  // holds it; false when none does.
  bool DeleteCertificate(const Certificate& certificate) {
    for (const auto& sibling : Siblings()) {
      const auto held = sibling.store->Snapshot().certificates;
      if (std::ranges::none_of(
              held, [&](const Certificate& c) { return c.HasSameEncoding(certificate); })) {
        continue;
      }
      sibling.store->Change([&](StoreContents& contents) {
        const auto found = std::ranges::find_if(contents.certificates, [&](const Certificate& c) {
          return c.HasSameEncoding(certificate);
        });
        if (found != contents.certificates.end()) contents.certificates.erase(found);
      });
      return true;
    }
    return false;
  }

 private:
  struct Sibling {
    std::shared_ptr<internal::StoreBackend> store;
    bool accepts_additions;
  };
  std::vector<Sibling> Siblings() const {
    std::lock_guard lock(m_mutex);
    return m_siblings;
  }

  mutable std::mutex m_mutex;
  std::vector<Sibling> m_siblings;
};

// The file name of a system store: the known names in their usual spelling,
// any other name in upper case. Throws E_INVALIDARG for a name that could
// not be a file name of its own.
std::string SystemStoreFileName(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kKnownNames{"MY", "ROOT", "CA", "TrustedPeople",
                                                               "ADDRESSBOOK"};
  for (const auto known : kKnownNames) {
    if (base::AsciiEqualIgnoringCase(name, known)) return std::string(known);
  }
  const bool plain = std::ranges::all_of(
      name, [](char c) { return base::IsAsciiAlphanumeric(c) || c == '_' || c == '-'; });
  if (name.empty() || name.size() > 63 || !plain) throw CryptError(E_INVALIDARG);
  return base::AsciiUppercase(name);
}

template <typename Context>
auto SameCertificate(const Context& wanted) {
  return [&wanted](const Context& held) { return held.HasSameEncoding(wanted); };
}

bool InheritsProperties(DWORD disposition) {
  return disposition == CERT_STORE_ADD_REPLACE_EXISTING_INHERIT_PROPERTIES ||
         disposition == CERT_STORE_ADD_NEWER_INHERIT_PROPERTIES;
}

// Adds a copy of `context` to `held` under the disposition; returns the
// context that the store holds afterwards. `matches` finds an existing
// one, `newer` tells whether the new one is newer than it.
template <typename Context, typename Matches, typename Newer>
Context AddContext(std::vector<Context>& held, const Context& context, DWORD disposition,
                   Matches matches, Newer newer) {
  if (disposition < CERT_STORE_ADD_NEW || disposition > CERT_STORE_ADD_NEWER_INHERIT_PROPERTIES) {
    throw CryptError(E_INVALIDARG);
  }
  Context added = context.Copy();
  const auto existing =
      disposition == CERT_STORE_ADD_ALWAYS ? held.end() : std::ranges::find_if(held, matches);
  if (existing == held.end()) {
    held.push_back(added);
    return added;
  }
  switch (disposition) {
    case CERT_STORE_ADD_NEW:
      throw CryptError(CRYPT_E_EXISTS);
    case CERT_STORE_ADD_USE_EXISTING: {
      Context kept = existing->Copy();
      for (const auto& [id, value] : context.StoredProperties()) kept.SetProperty(id, value);
      *existing = kept;
      return kept;
    }
    case CERT_STORE_ADD_NEWER:
    case CERT_STORE_ADD_NEWER_INHERIT_PROPERTIES:
      if (!newer(context, *existing)) throw CryptError(CRYPT_E_EXISTS);
      break;
    default:
      break;
  }
  if (InheritsProperties(disposition)) {
    for (const auto& [id, value] : existing->StoredProperties()) {
      if (!added.Property(id)) added.SetProperty(id, value);
    }
  }
  *existing = added;
  return added;
}

// What CERT_STORE_PROV_FILENAME reads: a serialized store, a certificate or
// a PKCS #7 signed-data message with its certificates, each in DER or in
// base64 between armour lines.
StoreContents FileStoreContents(std::span<const std::uint8_t> octets) {
  try {
    return internal::ParseSerializedStore(octets);
  } catch (const CryptError&) {
    // another form
  }
  const std::string_view text(reinterpret_cast<const char*>(octets.data()), octets.size());
  std::optional<Bytes> decoded;
  if (text.find("-----BEGIN") != std::string_view::npos) {
    decoded = StringToBinary(text, CRYPT_STRING_BASE64_ANY);
  }
  const std::span<const std::uint8_t> der =
      decoded ? std::span<const std::uint8_t>(*decoded) : octets;
  StoreContents contents;
  if (auto certificate = Certificate::FromDer(der)) {
    contents.certificates.push_back(std::move(*certificate));
    return contents;
  }
  SignedMessage message;
  if (message.Update(der, true)) {
    if (auto certificates = message.Certificates()) {
      contents.certificates = std::move(*certificates);
      return contents;
    }
  }
  throw CryptError(CRYPT_E_FILE_ERROR);
}

}  // namespace

CertStore CertStore::OpenMemory() {
  return CertStore(std::make_shared<MemoryBackend>());
}

std::optional<CertStore> CertStore::OpenSerialized(std::span<const std::uint8_t> octets) {
  return ReportingFailures(std::optional<CertStore>(), [&]() -> std::optional<CertStore> {
    return CertStore(std::make_shared<MemoryBackend>(internal::ParseSerializedStore(octets)));
  });
}

std::optional<CertStore> CertStore::OpenFile(std::string_view path) {
  return ReportingFailures(std::optional<CertStore>(), [&]() -> std::optional<CertStore> {
    const auto native = platform::sys::SystemPath(path);
    if (!native) throw CryptError(static_cast<HRESULT>(ERROR_INVALID_NAME));
    const auto octets = internal::ReadFileIfExists(*native);
    if (!octets) throw CryptError(static_cast<HRESULT>(ERROR_FILE_NOT_FOUND));
    return CertStore(std::make_shared<MemoryBackend>(FileStoreContents(*octets)));
  });
}

std::optional<CertStore> CertStore::OpenSystem(std::string_view name, DWORD location_flags) {
  return ReportingFailures(std::optional<CertStore>(), [&]() -> std::optional<CertStore> {
    const std::string file_name = SystemStoreFileName(name);
    if (location_flags == CERT_SYSTEM_STORE_LOCAL_MACHINE) {
      return CertStore(std::make_shared<SystemBackend>(Location::kLocalMachine, file_name));
    }
    if (location_flags != CERT_SYSTEM_STORE_CURRENT_USER) throw CryptError(E_INVALIDARG);
    auto user = std::make_shared<SystemBackend>(Location::kCurrentUser, file_name);
    if (file_name != "ROOT") return CertStore(std::move(user));
    auto roots = std::make_shared<CollectionBackend>();
    roots->Add(std::move(user), true);
    try {
      roots->Add(std::make_shared<SystemBackend>(Location::kLocalMachine, file_name), false);
    } catch (const CryptError&) {
      // A machine profile that cannot be read leaves the user's own roots.
    }
    return CertStore(std::move(roots));
  });
}

CertStore CertStore::OpenCollection() {
  return CertStore(std::make_shared<CollectionBackend>());
}

bool CertStore::AddStoreToCollection(const CertStore& sibling, bool accepts_additions) {
  auto* collection = dynamic_cast<CollectionBackend*>(m_backend.get());
  if (collection == nullptr) {
    SetLastError(static_cast<DWORD>(E_INVALIDARG));
    return false;
  }
  collection->Add(sibling.m_backend, accepts_additions);
  return true;
}

std::vector<Certificate> CertStore::Certificates() const {
  return m_backend->Snapshot().certificates;
}

std::vector<Crl> CertStore::Crls() const {
  return m_backend->Snapshot().crls;
}

std::optional<Certificate> CertStore::AddCertificate(const Certificate& certificate,
                                                     DWORD disposition) {
  return ReportingFailures(std::optional<Certificate>(), [&]() -> std::optional<Certificate> {
    std::optional<Certificate> added;
    m_backend->Change([&](StoreContents& contents) {
      added = AddContext(
          contents.certificates, certificate, disposition, SameCertificate(certificate),
          [](const Certificate& a, const Certificate& b) { return a.NotBefore() > b.NotBefore(); });
    });
    return added;
  });
}

std::optional<Certificate> CertStore::AddEncodedCertificate(std::span<const std::uint8_t> der,
                                                            DWORD disposition) {
  const auto certificate = Certificate::FromDer(der);
  if (!certificate) return std::nullopt;
  return AddCertificate(*certificate, disposition);
}

std::optional<Crl> CertStore::AddCrl(const Crl& crl, DWORD disposition) {
  return ReportingFailures(std::optional<Crl>(), [&]() -> std::optional<Crl> {
    std::optional<Crl> added;
    const auto same_scope = [&crl](const Crl& held) { return held.HasSameScope(crl); };
    m_backend->Change([&](StoreContents& contents) {
      added =
          AddContext(contents.crls, crl, disposition, same_scope,
                     [](const Crl& a, const Crl& b) { return a.ThisUpdate() > b.ThisUpdate(); });
    });
    return added;
  });
}

bool CertStore::DeleteCertificate(const Certificate& certificate) {
  return ReportingFailures(false, [&] {
    if (auto* collection = dynamic_cast<CollectionBackend*>(m_backend.get())) {
      if (!collection->DeleteCertificate(certificate)) throw CryptError(CRYPT_E_NOT_FOUND);
      return true;
    }
    m_backend->Change([&](StoreContents& contents) {
      const auto found = std::ranges::find_if(contents.certificates, SameCertificate(certificate));
      if (found == contents.certificates.end()) throw CryptError(CRYPT_E_NOT_FOUND);
      contents.certificates.erase(found);
    });
    return true;
  });
}

Bytes CertStore::Serialize() const {
  return internal::SerializeStore(m_backend->Snapshot());
}

bool CertStore::SaveToFile(std::string_view path) const {
  return ReportingFailures(false, [&] {
    internal::ReplaceFile(std::string(path), Serialize(), 0644);
    return true;
  });
}

}  // namespace platform::crypt
