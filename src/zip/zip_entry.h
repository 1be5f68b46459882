// One entry of a ZIP archive and the ordered collection of them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "zip/dos_date_time.h"
#include "zip/zip_enums.h"
#include "zip/zip_records.h"

namespace varnock {

class TZipArchive;

struct TZipEntry {
  // An entry of the header, with the state derived from it: encrypted,
  // folder, date, compression type, folded name; not selected.
  explicit TZipEntry(TCentralDirectoryFile header);

  TCentralDirectoryFile central;
  // Bytes from the start of its local header to its data; 0 when the archive
  // has no local header for it. The header itself is read again when the
  // entry is extracted: its name and extra field are not kept.
  std::int64_t local_header_size = 0;
  // Its data overlaps another entry's local header or data, or runs past the
  // central directory: it is not extracted.
  bool damaged = false;
  bool encrypted = false;
  bool folder = false;
  TDateTime date = 0;
  TZipCompressionType compression_type = ctUnknown;
  bool selected = false;
  // The decoded name as names of entries compare (without letter case).
  std::u16string folded_name;

  const std::string& StoredName() const { return central.file_name; }
  // Whether the stored name is UTF-8: flagged so, or written on a Unix host
  // and valid UTF-8. Other names are in the OEM code page.
  bool NameIsUtf8() const;
  // The stored name in the ANSI code page.
  std::string DecodedName() const;
  // The name that file masks are matched against.
  std::string MatchingName() const;
  // The "\"-separated path below the destination that the entry goes to.
  std::string ExtractionPath() const;
  // Bytes of its local header, data and data descriptor in the file.
  std::int64_t LocalSize() const;
};

// The compression type that a method and flag word say.
TZipCompressionType CompressionTypeOf(std::uint16_t method, std::uint16_t flag);

// The entries in central directory order, owned by their archive.
class TZipEntries {
 public:
  explicit TZipEntries(TZipArchive& archive) : m_archive(archive) {}

  TZipArchive& Archive() const { return m_archive; }
  std::size_t Count() const { return m_entries.size(); }
  TZipEntry& operator[](std::size_t index) { return m_entries[index]; }
  const TZipEntry& operator[](std::size_t index) const { return m_entries[index]; }
  auto begin() { return m_entries.begin(); }
  auto end() { return m_entries.end(); }
  auto begin() const { return m_entries.begin(); }
  auto end() const { return m_entries.end(); }

  TZipEntry& Add(TZipEntry entry);
  void Delete(std::size_t index);
  // The first entry whose folded name is `folded`.
  std::optional<std::size_t> Find(const std::u16string& folded) const;
  // Empties the collection and forgets what the last parse found.
  void Clear();

  // Whether the last parse found a ZIP file, and how many local headers the
  // last scan of local headers found.
  bool IsZipFile() const { return m_is_zip_file; }
  std::size_t ScannedLocalHeaders() const { return m_scanned_local_headers; }
  void SetParseResult(bool is_zip_file, std::size_t scanned_local_headers);

 private:
  TZipArchive& m_archive;
  std::vector<TZipEntry> m_entries;
  // Each folded name and the first entry that has it, so that an addition
  // finds a name without comparing it with every entry.
  std::unordered_map<std::u16string, std::size_t> m_first_by_folded_name;
  bool m_is_zip_file = false;
  std::size_t m_scanned_local_headers = 0;
};

}  // namespace varnock
