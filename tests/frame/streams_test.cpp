// File and memory streams: opening with sharing, the open and create error
// texts, the read and write errors, and copying between streams.
#include "frame/streams.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frame/io_errors.h"
#include "platform/base/error_codes.h"
#include "platform/sys/system_messages.h"
#include "tests/frame/error_message.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace varnock;
using varnock::testing::MessageOf;
using varnock::testing::ReadFile;
using varnock::testing::TempFolder;
using varnock::testing::WriteFile;

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string ReadAll(TStream& stream) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(stream.Size()));
  stream.SetPosition(0);
  stream.ReadBuffer(buffer);
  return std::string(buffer.begin(), buffer.end());
}

TEST(FileStream, CreatesWritesAndReadsBack) {
  TempFolder folder;
  const std::string path = folder / "data.bin";
  WriteFile(path, "an old and longer content");
  {
    TFileStream stream(path, FileMode::Create);
    stream.WriteBuffer(Bytes("fresh"));
    EXPECT_EQ(stream.Size(), 5);
    EXPECT_EQ(stream.Position(), 5) << "Size leaves the position alone";
    EXPECT_EQ(ReadAll(stream), "fresh");
    stream.SetSize(2);
    EXPECT_EQ(stream.Seek(0, SeekOrigin::End), 2);
    EXPECT_EQ(stream.Seek(-3, SeekOrigin::Current), -1);
    EXPECT_EQ(stream.FileName(), path);
  }
  EXPECT_EQ(ReadFile(path), "fr");
  TFileStream reader(folder.Path() + "\\data.bin", FileMode::OpenRead, ShareMode::DenyWrite);
  EXPECT_EQ(ReadAll(reader), "fr");
}

TEST(FileStream, OpenAndCreateFailuresNameTheFullPathAndTheReason) {
  TempFolder folder;
  const std::string missing = folder / "missing.txt";
  const std::string nowhere = folder / "no/such/folder/new.txt";
  EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream s(missing, FileMode::OpenRead); }),
            "Cannot open file \"" + missing + "\". The system cannot find the file specified");
  EXPECT_EQ(MessageOf<EFCreateError>([&] { TFileStream s(nowhere, FileMode::Create); }),
            "Cannot create file \"" + nowhere + "\". " +
                platform::sys::SysErrorMessage(ERROR_PATH_NOT_FOUND));

  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  const std::string relative =
      MessageOf<EFOpenError>([] { TFileStream s("sub\\x.txt", FileMode::OpenReadWrite); });
  std::filesystem::current_path(old);
  EXPECT_EQ(relative, "Cannot open file \"" + folder.Path() + "/sub/x.txt\". " +
                          platform::sys::SysErrorMessage(ERROR_PATH_NOT_FOUND));
}

TEST(FileStream, SharingModesDecideWhoElseMayOpen) {
  TempFolder folder;
  const std::string path = folder / "shared.bin";
  WriteFile(path, "x");
  {
    TFileStream first(path, FileMode::OpenRead);  // compat: nobody else
    EXPECT_EQ(MessageOf<EFOpenError>(
                  [&] { TFileStream s(path, FileMode::OpenRead, ShareMode::DenyNone); }),
              "Cannot open file \"" + path + "\". " +
                  platform::sys::SysErrorMessage(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(MessageOf<EFCreateError>([&] { TFileStream s(path, FileMode::Create); }),
              "Cannot create file \"" + path + "\". " +
                  platform::sys::SysErrorMessage(ERROR_SHARING_VIOLATION));
  }
  EXPECT_EQ(ReadFile(path), "x") << "a refused create does not truncate";
  TFileStream reader(path, FileMode::OpenRead, ShareMode::DenyWrite);
  TFileStream second(path, FileMode::OpenRead, ShareMode::DenyWrite);
  TFileStream third(path, FileMode::OpenRead, ShareMode::DenyNone);
  EXPECT_EQ(ReadAll(third), "x");
}

TEST(FileStream, AReaderOfAnExistingFileFindsNoFileInItsOpenAndKeepsItsSharing) {
  TempFolder folder;
  const std::string path = folder / "held.bin";
  WriteFile(path, "held");
  std::filesystem::create_directory(folder / "folder");
  EXPECT_FALSE(TFileStream::ReadExisting(folder / "missing.bin", ShareMode::DenyWrite));
  EXPECT_FALSE(TFileStream::ReadExisting(folder / "no/such/file.bin", ShareMode::DenyWrite));
  EXPECT_FALSE(TFileStream::ReadExisting(folder / "folder", ShareMode::DenyWrite));
  {
    auto reader = TFileStream::ReadExisting(path, ShareMode::DenyWrite);
    ASSERT_TRUE(reader);
    EXPECT_EQ(ReadAll(*reader), "held");
    EXPECT_EQ(MessageOf<EFOpenError>(
                  [&] { TFileStream s(path, FileMode::OpenReadWrite, ShareMode::Exclusive); }),
              "Cannot open file \"" + path + "\". " +
                  platform::sys::SysErrorMessage(ERROR_SHARING_VIOLATION))
        << "the reader keeps writers out";
  }
  TFileStream holder(path, FileMode::OpenReadWrite, ShareMode::Exclusive);
  EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream::ReadExisting(path, ShareMode::DenyWrite); }),
            "Cannot open file \"" + path + "\". " +
                platform::sys::SysErrorMessage(ERROR_SHARING_VIOLATION))
      << "an exclusive holder keeps the reader out";
  if (::geteuid() != 0) {
    const std::string unreadable = folder / "unreadable.bin";
    WriteFile(unreadable, "x");
    std::filesystem::permissions(unreadable, std::filesystem::perms::none);
    EXPECT_EQ(MessageOf<EFOpenError>(
                  [&] { TFileStream::ReadExisting(unreadable, ShareMode::DenyWrite); }),
              "Cannot open file \"" + unreadable + "\". " +
                  platform::sys::SysErrorMessage(ERROR_ACCESS_DENIED));
  }
}

TEST(FileStream, ShortReadsAndFailedWritesRaise) {
  TempFolder folder;
  const std::string path = folder / "short.bin";
  WriteFile(path, "abc");
  TFileStream stream(path, FileMode::OpenRead);
  std::vector<std::uint8_t> buffer(4);
  EXPECT_EQ(stream.Read(buffer), 3u);
  stream.SetPosition(0);
  EXPECT_EQ(MessageOf<EReadError>([&] { stream.ReadBuffer(buffer); }), "Stream read error");
  EXPECT_EQ(stream.Write(Bytes("x")), 0u) << "opened for reading only";
  EXPECT_EQ(MessageOf<EWriteError>([&] { stream.WriteBuffer(Bytes("x")); }), "Stream write error");
  EXPECT_EQ(MessageOf<EInOutError>([&] { stream.SetSize(1); }), "File access denied")
      << "a handle that may not write cannot be cut";
  stream.ReadBuffer(std::span<std::uint8_t>());  // nothing asked, nothing raised
  WriteFile(folder / "output.bin", "abc");
  TFileStream output(folder / "output.bin", FileMode::OpenWrite);
  EXPECT_EQ(MessageOf<EReadError>([&] { output.Read(buffer); }), "Stream read error")
      << "a file that cannot be read has not ended";
}

TEST(Stream, CopyFromMovesBlocksAndWholeSources) {
  std::vector<std::uint8_t> big(2 * 0xF000 + 5);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  TMemoryStream source(big);
  source.SetPosition(100);
  TMemoryStream whole;
  EXPECT_EQ(whole.CopyFrom(source, 0), static_cast<std::int64_t>(big.size()))
      << "0 copies everything from the beginning";
  EXPECT_EQ(whole.Bytes(), big);

  source.SetPosition(10);
  TMemoryStream part;
  EXPECT_EQ(part.CopyFrom(source, 3), 3);
  EXPECT_EQ(part.Bytes(), std::vector<std::uint8_t>(big.begin() + 10, big.begin() + 13));

  source.SetPosition(static_cast<std::int64_t>(big.size()) - 2);
  TMemoryStream beyond;
  EXPECT_EQ(MessageOf<EReadError>([&] { beyond.CopyFrom(source, 5); }), "Stream read error");
}

TEST(MemoryStream, PositionsBeyondTheEndAndBeforeTheBeginning) {
  TMemoryStream stream;
  EXPECT_EQ(stream.Seek(3, SeekOrigin::Beginning), 3);
  EXPECT_EQ(stream.Write(Bytes("ab")), 2u);
  EXPECT_EQ(stream.Bytes(), (std::vector<std::uint8_t>{0, 0, 0, 'a', 'b'})) << "gap of zeros";
  EXPECT_EQ(stream.Seek(-1, SeekOrigin::End), 4);
  std::vector<std::uint8_t> buffer(4);
  EXPECT_EQ(stream.Read(buffer), 1u);
  EXPECT_EQ(buffer[0], 'b');
  EXPECT_EQ(stream.Read(buffer), 0u);
  EXPECT_EQ(stream.Seek(-10, SeekOrigin::Current), -5);
  EXPECT_EQ(stream.Read(buffer), 0u);
  EXPECT_EQ(stream.Write(Bytes("x")), 0u);
  stream.SetPosition(5);
  stream.SetSize(2);
  EXPECT_EQ(stream.Position(), 2) << "the position follows a cut";
  stream.SetSize(4);
  EXPECT_EQ(stream.Bytes(), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(stream.Size(), 4);
}

}  // namespace
