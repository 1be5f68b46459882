// mergeDetachedSign over two hostile signature files: the first two octets
// give the first file's length (big-endian), the rest is the second file.
// A merge that succeeds must give a detached signature with the signers of
// both.
#include "signer/signature_merge.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "frame/errors.h"
#include "fuzz/fuzz_support.h"
#include "platform/crypt/signed_message.h"

namespace pc = platform::crypt;

namespace {

std::optional<DWORD> SignerCountOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const pc::Bytes octets((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  pc::SignedMessage message;
  if (!message.Update(octets, true) || !message.IsDetached().value_or(false)) return std::nullopt;
  return message.SignerCount();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& profile = varnock::fuzz::Profile();
  varnock::fuzz::Input input(data, size);
  const std::size_t first_length = std::size_t{input.TakeByte()} << 8 | input.TakeByte();
  const auto rest = input.Rest();
  const auto first = rest.first(std::min(first_length, rest.size()));
  const std::string first_file = profile.PathFor("first.sig");
  const std::string second_file = profile.PathFor("second.sig");
  const std::string result_file = profile.PathFor("merged.sig");
  varnock::fuzz::WriteInput(first_file, first);
  varnock::fuzz::WriteInput(second_file, rest.subspan(first.size()));
  std::filesystem::remove(result_file);
  try {
    if (!varnock::MergeDetachedSignatures(result_file, first_file, second_file).empty()) return 0;
  } catch (const varnock::Exception&) {
    return 0;
  }
  const auto merged = SignerCountOf(result_file);
  const auto one = SignerCountOf(first_file);
  const auto other = SignerCountOf(second_file);
  if (!merged || !one || !other || *merged != *one + *other) std::abort();
  return 0;
}
