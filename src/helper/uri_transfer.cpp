// Transfers over the HTTP request stream and the file streams.
#include "helper/uri_transfer.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>

#include "frame/errors.h"
#include "frame/replacing_file.h"
#include "frame/streams.h"
#include "helper/wait_window.h"
#include "net/http_stream.h"
#include "net/uri.h"
#include "platform/ole/bstr_text.h"
#include "platform/ole/owned_bstr.h"
#include "platform/sys/memory_advice.h"

namespace varnock {

namespace {

// Large blocks: a copy of hundreds of MiB takes a few thousand reads and
// writes, not a hundred thousand.
constexpr std::size_t kCopyBlock = 256 << 10;
constexpr std::size_t kTextBlock = 32767;

TURI Parsed(const std::string& ALocation) {
  TURI uri;
  ParseURI(ALocation, uri);
  return uri;
}

std::span<const std::uint8_t> OctetsOf(const std::string& AText) {
  return {reinterpret_cast<const std::uint8_t*>(AText.data()), AText.size()};
}

// Everything the stream gives, in blocks of `ABlock` octets until a block
// comes short. The text grows by the octets read, never by a length a
// server announces, and is never filled ahead of a read. Raises
// std::bad_alloc rather than hold more octets than a BSTR holds characters:
// a server that never ends its body ends there.
std::string ReadAll(TStream& AStream, std::size_t ABlock) {
  std::string text;
  std::vector<std::uint8_t> block(ABlock);
  for (;;) {
    const std::size_t count = AStream.Read(block);
    if (text.size() + count > kMaximumBstrLength) throw std::bad_alloc();
    if (text.capacity() - text.size() < count) {
      text.reserve(std::max(text.capacity() * 2, text.size() + count));
      platform::sys::AdviseLargeBlock(text.data(), text.capacity());
    }
    text.append(reinterpret_cast<const char*>(block.data()), count);
    if (count < block.size()) return text;
  }
}

}  // namespace

TLocation JudgeLocation(const std::string& ALocation) {
  TURI uri = Parsed(ALocation);
  if (uri.Protocol.empty()) return LocalLocation(ALocation);
  if (uri.Protocol == "http") return {TLocationKind::Http, {}, std::move(uri)};
  // Skipping the side would leave an empty file reported as copied.
  throw Exception("Протокол \"" + uri.Protocol + "\" в адресе \"" + ALocation +
                  "\" не поддерживается. Укажите путь к файлу или адрес, начинающийся с "
                  "\"http://\".");
}

TLocation LocalLocation(const std::string& APath) {
  return {TLocationKind::LocalPath, APath, {}};
}

std::vector<std::string> RequestHeaders(const std::vector<std::string>& ALines) {
  std::vector<std::string> headers;
  for (const std::string& line : ALines) {
    const std::size_t equals = line.find('=');
    headers.push_back(equals == std::string::npos
                          ? line + ":"
                          : line.substr(0, equals) + ":" + line.substr(equals + 1));
  }
  return headers;
}

BSTR ReadLocation(const std::string& APath) {
  const TURI uri = Parsed(APath);
  if (uri.Protocol.empty()) {
    try {
      TFileStream file(APath, FileMode::OpenRead, ShareMode::DenyWrite);
      const std::int64_t size = file.Seek(0, SeekOrigin::End);
      if (size < 0) return BstrFromAnsi("");
      if (static_cast<std::uint64_t>(size) > kMaximumBstrLength) throw std::bad_alloc();
      file.SetPosition(0);
      std::size_t left = static_cast<std::size_t>(size);
      OwnedBstr text(BstrFromAnsiRead(left, [&](std::span<char> room) {
        const std::size_t count = file.Read(
            std::span(reinterpret_cast<std::uint8_t*>(room.data()), std::min(left, room.size())));
        left -= count;
        return count;
      }));
      // A file that shrinks while it is read gives no text.
      return left == 0 ? text.Detach() : BstrFromAnsi("");
    } catch (const Exception&) {
      return BstrFromAnsi("");
    }
  }
  if (uri.Protocol != "http") return BstrFromAnsi("");
  THTTPStream request(uri, {}, "GET");
  return BstrFromAnsi(ReadAll(request, kTextBlock));
}

void PostText(const std::string& AText, const TURI& AURL) {
  THTTPStream request(AURL, {}, "POST");
  request.Write(OctetsOf(AText));  // an empty text is posted too
  request.Finish();
}

void TransferURI(const TLocation& ASource, const TLocation& ADestination,
                 const std::vector<std::string>& ASourceHeaders,
                 const std::vector<std::string>& ADestinationHeaders) {
  std::optional<platform::sys::ProgressDialog> wait;
  std::unique_ptr<TStream> source;
  std::optional<std::int64_t> source_size;  // a local file's, to see it was read whole
  if (ASource.Kind == TLocationKind::LocalPath) {
    auto file =
        std::make_unique<TFileStream>(ASource.Path, FileMode::OpenRead, ShareMode::Exclusive);
    source_size = file->Size();
    source = std::move(file);
  } else {
    wait.emplace(ShowWaitWindow("Получение файла на локальный компьютер"));
    source = std::make_unique<THTTPStream>(ASource.URI, RequestHeaders(ASourceHeaders), "GET");
  }

  std::optional<TFileOverwrite> file;
  std::unique_ptr<THTTPStream> post;
  if (ADestination.Kind == TLocationKind::LocalPath) {
    file.emplace(ADestination.Path);
  } else {
    post = std::make_unique<THTTPStream>(ADestination.URI, RequestHeaders(ADestinationHeaders),
                                         "POST");
  }

  std::vector<std::uint8_t> block(kCopyBlock);
  std::int64_t copied = 0;
  for (;;) {
    const std::size_t count = source->Read(block);
    const std::span<const std::uint8_t> octets(block.data(), count);
    if (file) {
      file->Output().WriteBuffer(octets);
    } else {
      // Written even when empty: an empty body is still posted.
      post->Write(octets);
    }
    copied += static_cast<std::int64_t>(count);
    if (count < block.size()) break;
  }
  // A file that shrinks while it is read ends short: only its whole is delivered.
  if (source_size && copied != *source_size) throw EReadError("Stream read error");

  if (wait) CloseWaitWindow(*wait);
  if (post) wait.emplace(ShowWaitWindow("Отправка файла с локального компьютера"));
  source.reset();
  if (post) {
    post->Finish();
  } else {
    file->Commit();
  }
  if (wait) CloseWaitWindow(*wait);
}

}  // namespace varnock
