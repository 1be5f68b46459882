// The state of a ZIP entry derived from its headers, and the collection.
#include "zip/zip_entry.h"

#include "frame/folded_names.h"
#include "platform/sys/code_pages.h"
#include "zip/entry_names.h"
#include "zip/zip_format.h"

namespace varnock {

namespace {

bool IsUtf8(std::string_view text) {
  namespace sys = platform::sys;
  // Bytes that are no UTF-8 do not come back from the round trip as they went.
  return sys::FromWide(sys::ToWide(text, sys::CP_UTF8), sys::CP_UTF8) == text;
}

}  // namespace

TZipCompressionType CompressionTypeOf(std::uint16_t method, std::uint16_t flag) {
  if (method != zip_format::kMethodDeflated && method != zip_format::kMethodDeflate64) {
    return ctUnknown;
  }
  switch (flag & zip_format::kFlagDeflateOptions) {
    case 0x2:
      return ctMaximum;
    case 0x4:
      return ctFast;
    case 0x6:
      return ctSuperFast;
    default:
      return ctNormal;
  }
}

TZipEntry::TZipEntry(TCentralDirectoryFile header) : central(std::move(header)) {
  encrypted = (central.flag & zip_format::kFlagEncrypted) != 0;
  // Writers that give folders no attribute still end their names with a
  // separator, as the format asks.
  folder = (central.external_attributes & zip_format::kAttributeDirectory) != 0 ||
           central.file_name.ends_with('/') || central.file_name.ends_with('\\');
  date = DosDateTimeToDateTime({central.date, central.time});
  compression_type = CompressionTypeOf(central.method, central.flag);
  folded_name = FoldCase(DecodedName());
}

bool TZipEntry::NameIsUtf8() const {
  if ((central.flag & zip_format::kFlagUtf8) != 0) return true;
  // Info-ZIP on Unix stores the file system's UTF-8 names without the flag.
  return zip_format::HostOf(central.version_made_by) == zip_format::kHostUnix &&
         IsUtf8(central.file_name);
}

std::string TZipEntry::DecodedName() const {
  return zip_internal::DecodedName(central.file_name, NameIsUtf8());
}

std::string TZipEntry::MatchingName() const {
  return zip_internal::MatchingName(DecodedName());
}

std::string TZipEntry::ExtractionPath() const {
  return zip_internal::ExtractionPath(DecodedName());
}

std::int64_t TZipEntry::LocalSize() const {
  // The local header's own lengths when it was read: writers such as
  // Info-ZIP give the local and the central header different extra fields.
  const std::int64_t header =
      local_header_size != 0
          ? local_header_size
          : static_cast<std::int64_t>(zip_format::kLocalFileHeaderSize + central.file_name.size() +
                                      central.extra_field.size());
  const std::int64_t descriptor =
      (central.flag & zip_format::kFlagDataDescriptor) != 0 ? zip_format::kDataDescriptorSize : 0;
  return header + central.compressed_size + descriptor;
}

TZipEntry& TZipEntries::Add(TZipEntry entry) {
  m_first_by_folded_name.try_emplace(entry.folded_name, m_entries.size());
  m_entries.push_back(std::move(entry));
  return m_entries.back();
}

void TZipEntries::Delete(std::size_t index) {
  m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
  // Removals are rare beside additions: the index is built again.
  m_first_by_folded_name.clear();
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    m_first_by_folded_name.try_emplace(m_entries[i].folded_name, i);
  }
}

std::optional<std::size_t> TZipEntries::Find(const std::u16string& folded) const {
  const auto found = m_first_by_folded_name.find(folded);
  if (found == m_first_by_folded_name.end()) return std::nullopt;
  return found->second;
}

void TZipEntries::Clear() {
  m_entries.clear();
  m_first_by_folded_name.clear();
  m_is_zip_file = false;
  m_scanned_local_headers = 0;
}

void TZipEntries::SetParseResult(bool is_zip_file, std::size_t scanned_local_headers) {
  m_is_zip_file = is_zip_file;
  m_scanned_local_headers = scanned_local_headers;
}

}  // namespace varnock
