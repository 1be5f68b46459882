// TZipArchive: the component that reads, extracts and writes ZIP archives
// (local headers with their data, the central directory, the end record).
// No multi-disk archives or encryption; stored and deflated entries only.
// Zip64 records are read (the Zip64 end record and its locator, the Zip64
// extra field of each header) but never written: an archive read through
// them is not changed, and what an archive without them cannot hold is not
// added. Archive and entry comments are kept, never interpreted.
//
//   TZipArchive zip;
//   zip.OpenArchive("in.zip");       // a file that is no archive opens empty
//   zip.MarkMatching("*.xml");
//   zip.ExtractMarked("out");
//
//   zip.CreateEmptyArchive("new.zip");
//   zip.OpenArchive("new.zip");
//   zip.AddEntryFromStream("a.txt", 0x20, NowLocal(), source);
//
// Errors are raised as Exception (frame/errors.h) with the messages of the
// run-time library and of this component.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/streams.h"
#include "zip/dos_date_time.h"
#include "zip/zip_entry.h"
#include "zip/zip_enums.h"
#include "zip/zip_records.h"

namespace varnock {

namespace zip_internal {
class FolderHandle;
class RawDeflater;
class RawInflater;
class ReadWindow;
class WholeDeflater;
class WholeInflater;
}  // namespace zip_internal

// Raised for an entry that the end record could not count: the archive is
// whole without it, and every later entry would be refused the same way.
class ETooManyEntries : public Exception {
 public:
  using Exception::Exception;
};

class TZipArchive {
 public:
  TZipArchive();
  ~TZipArchive();
  TZipArchive(const TZipArchive&) = delete;
  TZipArchive& operator=(const TZipArchive&) = delete;

  // Settings, with the defaults of a new component.
  const std::string& FileName() const { return m_file_name; }
  bool IsZipFile() const { return m_is_zip_file; }
  TZipCompressionType CompressionType() const { return m_compression_type; }
  // ctUnknown is taken as ctNormal.
  void SetCompressionType(TZipCompressionType type);
  TZipSaveMethod SaveMethod() const { return m_save_method; }
  void SetSaveMethod(TZipSaveMethod method) { m_save_method = method; }
  bool StoreRelativePath() const { return m_store_relative_path; }
  void SetStoreRelativePath(bool store) { m_store_relative_path = store; }
  bool StoreFolders() const { return m_store_folders; }
  void SetStoreFolders(bool store) { m_store_folders = store; }
  TOverwriteAction OverwriteAction() const { return m_overwrite_action; }
  void SetOverwriteAction(TOverwriteAction action) { m_overwrite_action = action; }
  static constexpr std::string_view ComponentVersion = "2.0";

  TZipEntries& Entries() { return m_entries; }
  const TZipEntries& Entries() const { return m_entries; }
  // Whether some entry lacked its local header or came from the scan.
  bool HasEntriesWithoutDirectory() const { return m_entries_without_directory; }
  // The archive comment as read or last written.
  const std::string& Comment() const { return m_comment; }

  // Closes what is open and opens the file: reads its central directory, or
  // scans its local headers when it has no end record. Raises
  // "File "<name>" not found!" and the run-time's open error. A file that is
  // not an archive (or whose central directory cannot be read) raises
  // nothing: the component stays closed, without entries. An archive whose
  // Zip64 records, or the central directory that they or an end record
  // holding the Zip64 marker point to, cannot be read raises "Cannot read
  // the Zip64 directory of the archive "<name>": the archive is damaged",
  // and the component stays closed.
  void OpenArchive(const std::string& file_name);
  // Empties the entries and closes the file.
  void CloseArchive();

  // Selects every entry whose matching name fits the file mask; selections
  // are only ever added. Raises "'%s' is an invalid mask at (%d)" when an
  // entry is there to test the mask with.
  void MarkMatching(std::string_view mask);
  // Extracts the selected entries, in archive order, below `destination`,
  // creating the folders they need. Entries whose path would leave the
  // destination (".." components, links) are left out; damaged entries
  // raise "Data error in file: <name>". Extraction stops with an error
  // before it writes more than 1032 times the archive's size, or more than
  // the free space. The first error stops the extraction; what was
  // extracted before stays.
  void ExtractMarked(const std::string& destination);
  // Writes the entry's uncompressed data to `output`. Raises
  // "Cannot process this file: <name> " for methods other than stored and
  // deflated and for encrypted entries, "Stream read error" for a stored
  // entry holding less data than its size, "Error" for data that is not
  // valid deflate data (a deflated entry with no data at all among it), and
  // "Data error in file: <name>" when the data is missing, truncated,
  // shares bytes with another entry, runs past the central directory, or
  // does not match the entry's size or CRC-32.
  void ExtractEntryToStream(const TZipEntry& entry, TStream& output);

  // Creates (or replaces) the file as an archive of the 22-byte end record.
  // Raises the run-time's create error and "Stream write error".
  void CreateEmptyArchive(const std::string& file_name);
  // Appends an entry read from `source` (from its position 0) to the open
  // archive (OpenArchive first), replacing an entry of the same name (letter
  // case aside), and rewrites the central directory, end record and comment.
  // `item_name` is "\"- or "/"-separated ANSI text. Raises "Error" on a
  // deflate failure, "Stream write error" when the archive cannot be
  // written, "File too large for a ZIP archive: <name>" when a size or an
  // offset would pass 4 GiB and "Too many files for a ZIP archive: <name>"
  // (ETooManyEntries) for a 65,535th entry (archives are written without
  // Zip64); the archive on disk is then the one before the call. An entry
  // of the same name that cannot be removed raises as RemoveEntry does. An
  // archive read through Zip64 values is not changed: "Cannot write to an
  // archive with Zip64 records: <file name>".
  TZipEntry& AddEntryFromStream(std::string_view item_name, std::uint16_t file_attr,
                                TDateTime file_date, TStream& source);
  // From BeginUpdate to EndUpdate, additions and removals write local
  // headers and data only, and EndUpdate writes the central directory, end
  // record and comment once behind them: n additions then cost n, not n
  // squared. In between the file is no complete archive, so it should be a
  // working file renamed into place once whole; closed before EndUpdate, it
  // stays incomplete.
  void BeginUpdate();
  void EndUpdate();
  // Removes the entry at `index`, moving what follows it forward and
  // rewriting the central directory, end record and comment. Raises
  // "Data error in file: <name>", changing nothing, when the entry's offset
  // and sizes put it beyond the start of the central directory, and the
  // Zip64 refusal of AddEntryFromStream.
  void RemoveEntry(std::size_t index);

 private:
  // Writes a file entry as `name` in `folder` (`shown` is its path in
  // messages), replacing what is there only once the entry is whole and
  // checked; a failure leaves the old file. An entry that cannot be
  // processed leaves an empty file where there was none.
  void ExtractEntryToFile(const TZipEntry& entry, const zip_internal::FolderHandle& folder,
                          const std::string& name, const std::string& shown);
  void Parse();
  bool LocateEndRecord();
  // With a Zip64 locator just before the end record, takes the counts, size
  // and offset of the Zip64 end record that it points to; raises when that
  // cannot be read.
  void ReadZip64EndRecord();
  [[noreturn]] void RaiseUnreadableZip64() const;
  bool ReadCentralDirectory();
  // Reads the fixed part of each entry's local header, for where its data
  // begins, and marks the damaged entries.
  void ReadLocalHeaders();
  void MarkDamagedEntries();
  bool ScanLocalHeaders();
  // The local header at `offset`; signature 0 when there is none.
  TLocalFile ReadLocalHeader(std::int64_t offset);
  void ReadComment();

  // Raises the refusal to change an archive read through Zip64 values.
  void RefuseZip64Change() const;
  void AddFolderEntries(std::string_view entry_name);
  // Writes local header and data of a new entry where the central directory
  // begins, then the directory behind it; `source` null for an empty entry.
  TZipEntry& WriteEntry(const std::string& entry_name, std::uint16_t file_attr, TDateTime file_date,
                        TStream* source);
  // Writes the local header and the deflated (or, for an empty source,
  // no) data at the stream's position, filling the header's method, CRC-32
  // and sizes; the stream is left behind the data.
  // Raises the too-large error, naming `entry_name`, when the sizes or the
  // offset behind the data pass the fields.
  void WriteLocalFile(const std::string& entry_name, TLocalFile& local, TStream* source);
  // Writes the directory of the entries at `offset` again after a failed
  // write, so that the archive stays what it was; raises nothing.
  void RestoreDirectory(std::int64_t offset);
  // The central directory of the entries, the end record and the comment at
  // the stream's position, and the file cut behind them.
  void WriteDirectory();
  void AppendDirectoryRecord(const TZipEntry& entry);
  int DeflateLevel() const;
  // Data up to this size is deflated and inflated whole, in one call: faster
  // and smaller than through zlib's stream. Larger data is deflated in
  // blocks on every core and inflated as a stream, so that memory stays
  // bounded for any size.
  static constexpr std::size_t kWholeDataLimit = 8 << 20;
  // The piece buffer and the codecs, made once and reused for each entry;
  // the deflaters are made anew when the compression type changes.
  std::span<std::uint8_t> Piece();
  void MatchDeflateLevel();
  zip_internal::RawDeflater& Deflater();
  zip_internal::WholeDeflater& WholeDeflater();
  // The source read whole into a buffer kept for the next entry.
  std::span<const std::uint8_t> ReadWhole(TStream& source);
  zip_internal::RawInflater& Inflater();
  zip_internal::WholeInflater& WholeInflater();
  // Inflates a deflated entry of at most kWholeDataLimit bytes whole into
  // m_whole from the reader's position; false, with nothing written, when
  // the data is not whole and valid, so that the stream finds what is wrong.
  bool InflateWhole(const TCentralDirectoryFile& header);
  [[noreturn]] static void RaiseDataError(const TZipEntry& entry);

  std::string m_file_name;
  std::unique_ptr<TFileStream> m_stream;
  // What reading goes through; writing goes to m_stream and drops it.
  std::unique_ptr<zip_internal::ReadWindow> m_reader;
  TEndRecord m_end_record;
  std::int64_t m_end_record_position = 0;
  std::int64_t m_comment_position = 0;
  std::string m_comment;
  TZipEntries m_entries;
  bool m_is_zip_file = false;
  bool m_read_only = false;
  bool m_entries_without_directory = false;
  // Some count, size or offset was read from Zip64 records: writing them
  // back without those records would cut them.
  bool m_zip64 = false;
  // The encoded central directory records, when they are those of m_entries.
  std::vector<std::uint8_t> m_directory;
  bool m_directory_current = false;
  bool m_updating = false;
  std::unique_ptr<std::uint8_t[]> m_piece;
  std::unique_ptr<zip_internal::RawDeflater> m_deflater;
  std::unique_ptr<zip_internal::WholeDeflater> m_whole_deflater;
  int m_deflate_level = 0;  // of both deflaters
  // A source read whole, or an entry inflated whole.
  std::vector<std::uint8_t> m_whole;
  std::unique_ptr<zip_internal::RawInflater> m_inflater;
  std::unique_ptr<zip_internal::WholeInflater> m_whole_inflater;
  // A new entry's header and data, gathered to be written in one piece, or
  // the deflate data of an entry being extracted whole.
  std::vector<std::uint8_t> m_packed;
  // Bytes that extraction may still write in this ExtractMarked call.
  static constexpr std::uint64_t kUnlimited = UINT64_MAX;
  std::uint64_t m_extraction_budget = kUnlimited;

  TZipCompressionType m_compression_type = ctMaximum;
  TZipSaveMethod m_save_method = FastSave;
  bool m_store_relative_path = true;
  bool m_store_folders = true;
  TOverwriteAction m_overwrite_action = oaSkip;
};

}  // namespace varnock
