// Fixtures of the ZIP tests: archives built with the component, byte
// patches, and the peers (unzip, zip, python3) run as commands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "frame/streams.h"
#include "tests/support/child_process.h"
#include "tests/support/command.h"
#include "tests/support/private_tmpfs.h"
#include "tests/support/temp_folder.h"
#include "zip/zip_archive.h"

namespace varnock::testing {

// Runs a peer's shell command; its output holds what it prints on both
// standard output and standard error.
inline CommandResult RunPeer(const std::string& command) {
  return RunCommand(command + " 2>&1");
}

// Runs a Python program given as text, with the arguments after it.
inline CommandResult RunPython(const std::string& program, const std::string& arguments = "") {
  TempFolder folder;
  const std::string script = folder / "script.py";
  WriteFile(script, program);
  return RunPeer("python3 " + script + " " + arguments);
}

struct EntrySource {
  std::string name;
  std::string content;
};

// `count` files in the new folder `folder`, each named by its number
// ("f00000" on); every hundredth holds its name, the others are empty, so
// that a tmpfs holds them in little memory.
inline void WriteNumberedFiles(const std::string& folder, std::size_t count) {
  std::filesystem::create_directory(folder);
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = std::to_string(i);
    name = "f" + std::string(name.size() < 5 ? 5 - name.size() : 0, '0') + name;
    WriteFile(folder + "/" + name, i % 100 == 0 ? name : "");
  }
}

// Runs `work` on an empty folder and returns what it returns: in a child
// process, on a tmpfs of its own, where this process may mount one (tens of
// thousands of files are made there in a fraction of a disk's time, and go
// with the child at no cost), else in the temporary folder.
inline std::string InFastFolder(const std::function<std::string(const std::string&)>& work) {
  TempFolder folder;
  const auto answer =
      InPrivateTmpfs(folder.Path(), "64m", false, [&] { return work(folder.Path()); });
  return answer ? *answer : work(folder.Path());
}

// A new archive at `path` holding the entries, added with attribute 0x20.
inline void BuildArchive(const std::string& path, const std::vector<EntrySource>& entries) {
  TZipArchive zip;
  zip.CreateEmptyArchive(path);
  zip.OpenArchive(path);
  for (const EntrySource& entry : entries) {
    TMemoryStream source(std::vector<std::uint8_t>(entry.content.begin(), entry.content.end()));
    zip.AddEntryFromStream(entry.name, 0x20, 45000.5, source);
  }
}

inline std::uint32_t ReadU32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<std::uint8_t>(bytes.at(at + static_cast<std::size_t>(i)));
  }
  return value;
}

inline std::uint16_t ReadU16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes.at(at)) |
                                    (static_cast<std::uint8_t>(bytes.at(at + 1)) << 8));
}

inline void PatchU16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes.at(at) = static_cast<char>(value & 0xFF);
  bytes.at(at + 1) = static_cast<char>(value >> 8);
}

inline void PatchU32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    bytes.at(at + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

// Where the central directory of an archive without comment starts.
inline std::size_t CentralDirectoryOffset(const std::string& bytes) {
  return ReadU32(bytes, bytes.size() - 22 + 16);
}

}  // namespace varnock::testing
